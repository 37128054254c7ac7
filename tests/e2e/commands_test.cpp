// The page's own commands in the real program under the test session's X display: panel pages
// served by the fake web application call them through window.__PELMO_SHELL__ and report what
// they got back to the server.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>

#include "child_process.h"
#include "fake_webapp.h"
#include "screen.h"

namespace pelmo::test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// The port is written again in the fixture's server options and in the addresses that the
// scenarios expect to be refused, so all of them have to change together.
const std::string kOrigin = "https://localhost:47321";
// An extra window must find exactly this text in window.__PM_PANEL_URL, query included.
const std::string kPanelAddress = kOrigin + "/app/brisko-local?standalone=1&sv=1.0.0.7";

// call() never throws: an answer is {ok: value}, an error {err: text}. settle() asks a read-only
// window query until it gives the wanted value (the window system applies changes in its own
// time) and returns what it gave last.
constexpr std::string_view kPrelude = R"(
const call = (cmd, args) => window.__PELMO_SHELL__.core.invoke(cmd, args || {}).then(
    (value) => ({ok: value === undefined ? null : value}), (error) => ({err: String(error)}));
const report = (name, value) =>
    fetch("/report", {method: "POST", body: JSON.stringify({name, value})});
const pause = (ms) => new Promise((done) => setTimeout(done, ms));
const canon = (value) => JSON.stringify(value && typeof value === "object" && !Array.isArray(value)
    ? Object.fromEntries(Object.entries(value).sort()) : value);
const settle = async (query, want, tries = 150) => {
  let last;
  for (let i = 0; i < tries; ++i) {
    last = (await call("plugin:window|" + query)).ok;
    if (canon(last) === canon(want)) break;
    await pause(100);
  }
  return last;
};
)";

// The scenario becomes the body of an async function, so it can use await at its top level. It
// must not contain a closing script tag, even inside a string, because the HTML parser would end
// the script there.
std::string page(std::string_view scenario) {
  return "<!doctype html><html><body>panel<script>" + std::string(kPrelude) + "(async () => {\n" +
         std::string(scenario) + "\n})();</script></body></html>";
}

// A file that cannot be opened reads as empty text. The /proc scans depend on this, as a process
// may vanish between the listing and the read, and so does calls() before the first tool has run.
std::string read_file(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The names of the processes whose parent is `parent`, zombies included.
std::vector<std::string> children_of(pid_t parent) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string stat = read_file(entry.path() / "stat");
    // The name may itself hold blanks and parentheses, so it runs from the first "(" to the last
    // ")". From "4711 (a) b) S 1" this takes the name "a) b", and the fields after it are the
    // state S and the parent 1.
    const auto open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream fields(stat.substr(close + 1));
    char state = 0;
    pid_t ppid = 0;
    if (fields >> state >> ppid && ppid == parent) {
      names.push_back(stat.substr(open + 1, close - open - 1));
    }
  }
  return names;
}

// The processes started with exactly these arguments.
std::vector<pid_t> processes_with(const std::vector<std::string>& argv) {
  std::string wanted;
  // The kernel ends each argument in cmdline with a NUL byte. Building the same form compares the
  // argument boundaries too: one argument "a b" does not match the two arguments "a" and "b".
  for (const auto& arg : argv) wanted += arg + '\0';
  std::vector<pid_t> found;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    if (read_file(entry.path() / "cmdline") == wanted) {
      found.push_back(std::atoi(entry.path().filename().c_str()));
    }
  }
  return found;
}

// Each test sets its routes, starts the server and only then launches the program, whose panel
// page begins its scenario as soon as it loads. The pages report over HTTP, so the test's thread
// only polls what the server has recorded.
class CommandsTest : public ::testing::Test {
 protected:
  CommandsTest()
      : server_(FakeWebAppOptions{47321, PELMO_TEST_CERT, PELMO_TEST_KEY}),
        scratch_(std::filesystem::temp_directory_path() /
                 ("pelmo-e2e-commands-" + std::to_string(::getpid()))) {
    // The tests of one process share this folder name. The destructor removes the folder between
    // them, so the tool calls logged by one test never count in the next.
    std::filesystem::create_directories(scratch_ / "bin");
    server_.route("POST", "/report", Reply::json(200, "{}"));
  }
  ~CommandsTest() override { std::filesystem::remove_all(scratch_); }

  void serve(const std::string& path, std::string_view scenario) {
    // The route is the bare path, and a request with a query still reaches it: "/app/extra" also
    // serves "/app/extra?n=1". The query stays visible in the recorded request's target.
    server_.route("GET", path, Reply::html(page(scenario)));
  }

  // The program ends when the returned process goes out of scope.
  ChildProcess launch(EnvChanges env = {}) {
    // merge leaves keys that are already there alone, so a caller's value wins over these
    // defaults. The locale variables that would outrank LANG get no value, which keeps the
    // language of the machine running the tests out of the results. Shared sign-in is switched
    // off.
    env.merge(EnvChanges{{"PELMO_SHARED_SIGNIN", "0"},
                         {"PELMO_SIGNIN_DIR", (scratch_ / "signin").string()},
                         {"LANGUAGE", std::nullopt},
                         {"LC_ALL", std::nullopt},
                         {"LC_MESSAGES", std::nullopt},
                         {"LANG", "C.UTF-8"}});
    auto child = ChildProcess::spawn({PELMO_PROGRAM}, env);
    EXPECT_TRUE(child.has_value()) << "cannot start " << PELMO_PROGRAM;
    return std::move(*child);
  }

  // The value of the report `name`, waiting up to `wait` for it.
  std::optional<json> report(const std::string& name, std::chrono::seconds wait = 90s) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < deadline) {
      // Each pass looks through all requests from the start, so a report that arrived before this
      // call is found too. If a name was reported twice, the first one is returned.
      for (const auto& request : server_.requests_to("/report")) {
        // With exceptions off, a body that is not JSON becomes a discarded value, which is not an
        // object and is passed over.
        const json body = json::parse(request.body, nullptr, false);
        if (body.is_object() && body.value("name", "") == name) return body["value"];
      }
      std::this_thread::sleep_for(100ms);
    }
    return std::nullopt;
  }

  // A stand-in program on the PATH that the test hands the program: it logs its arguments, one
  // call a line, each argument followed by "|", and ends with `status`.
  void stand_in(const std::string& name, int status) {
    const std::filesystem::path script = scratch_ / "bin" / name;
    // The script gathers the whole line before a single appending echo, so tools running at the
    // same time do not mix their arguments. The bar after the name is quoted, or the shell would
    // take it for a pipe. A call with the argument -C logs "spd-say|-C|".
    std::ofstream(script) << "#!/bin/sh\n"
                          << "line=" << name << "'|'\n"
                          << "for a in \"$@\"; do line=\"$line$a|\"; done\n"
                          << "echo \"$line\" >> '" << calls_file().string() << "'\n"
                          << "exit " << status << "\n";
    ::chmod(script.c_str(), 0755);
  }
  EnvChanges stand_in_path() const {
    return {{"PATH", (scratch_ / "bin").string() + ":" + std::getenv("PATH")}};
  }
  std::filesystem::path calls_file() const { return scratch_ / "calls"; }
  std::vector<std::string> calls() const {
    std::vector<std::string> lines;
    std::istringstream text(read_file(calls_file()));
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
  }

  // A window manager, for the window states that only one can grant (maximized, full screen).
  void start_window_manager() {
    auto wm = ChildProcess::spawn({"openbox", "--sm-disable"});
    ASSERT_TRUE(wm.has_value());
    // Kept in the fixture because a local would end the window manager when this method returns.
    wm_ = std::make_unique<ChildProcess>(std::move(*wm));
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    // xdotool can name the current desktop only after a window manager has published it on the
    // root window, so success here means that the manager is up.
    while (run_process({"xdotool", "get_desktop"}).exit_code != 0) {
      // A fatal assertion leaves only this method, so the caller wraps the call in
      // ASSERT_NO_FATAL_FAILURE to stop as well.
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the window manager did not start";
      std::this_thread::sleep_for(100ms);
    }
  }

  FakeWebApp server_;
  std::filesystem::path scratch_;
  std::unique_ptr<ChildProcess> wm_;
};

TEST_F(CommandsTest, GateReadinessAndAppWindow) {
  // The process id makes the address unique to this run, so the later search by arguments cannot
  // hit a program left over from another one.
  const std::string second = kOrigin + "/app/second?run=" + std::to_string(::getpid());
  // Dumping the address as JSON gives a quoted and escaped string that is also a valid JavaScript
  // literal.
  serve("/app/brisko-local", "const SECOND = " + json(second).dump() + R"(;
    const r = {};
    for (const cmd of ["pelmo_gate_open", "pelmo_gate_show", "pelmo_app_ready"]) r[cmd] = await call(cmd);
    r.extra = await call("pelmo_open_window", {url: location.origin + "/app/extra",
                                               label: "pelmo-battle-1"});
    for (const url of ["http://localhost:47321/app/x", "https://127.0.0.1:47321/app/x", "/app/x"]) {
      r[url] = await call("pelmo_open_app_window", {url});
    }
    r.second = await call("pelmo_open_app_window", {url: SECOND});
    await report("main", r);
  )");
  serve("/app/extra", R"(
    const r = {};
    for (const cmd of ["pelmo_gate_open", "pelmo_gate_show", "pelmo_app_ready"]) r[cmd] = await call(cmd);
    await report("extra", r);
  )");
  server_.route("GET", "/app/second", Reply::html("<!doctype html><body>second</body>"));
  ASSERT_TRUE(server_.start());
  auto program = launch();

  auto main = report("main");
  ASSERT_TRUE(main.has_value()) << "the panel page did not report";
  EXPECT_EQ(*main, json::parse(R"({
    "pelmo_gate_open": {"ok": null}, "pelmo_gate_show": {"ok": null},
    "pelmo_app_ready": {"ok": null}, "extra": {"ok": null},
    "http://localhost:47321/app/x": {"err": "foreign host refused"},
    "https://127.0.0.1:47321/app/x": {"err": "foreign host refused"},
    "/app/x": {"err": "bad address"},
    "second": {"ok": null}})"));

  auto extra = report("extra");
  ASSERT_TRUE(extra.has_value());
  // The extra page has the panel's own origin and is refused all the same, so these commands look
  // at more than the origin.
  EXPECT_EQ(*extra, json::parse(R"({
    "pelmo_gate_open": {"err": "gate: not the application's own page"},
    "pelmo_gate_show": {"err": "gate: not the application's own page"},
    "pelmo_app_ready": {"err": "ready: not the application's own page"}})"));

  // The second program asks the server for exactly the page's address.
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (server_.requests_to("/app/second").empty() &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(100ms);
  }
  const auto requests = server_.requests_to("/app/second");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(kOrigin + requests[0].target, second);

  // It is our own executable with the address as its only argument.
  const std::string executable = std::filesystem::canonical(PELMO_PROGRAM).string();
  const auto started = processes_with({executable, second});
  ASSERT_EQ(started.size(), 1u);
  // No ChildProcess here owns the second program, so nothing else in the test would end it.
  for (pid_t pid : started) ::kill(pid, SIGTERM);
}

TEST_F(CommandsTest, SpeechGoesToTheSpeechTool) {
  stand_in("which", 0);
  stand_in("spd-say", 0);
  // The second tts_available must be answered from the cache. The three texts cover a normal call,
  // a text that looks like an option with no language, and an empty text with an unusable language
  // and the lowest rate.
  serve("/app/brisko-local", R"(
    const r = [];
    r.push(await call("tts_available"));
    r.push(await call("tts_available"));
    r.push(await call("tts_speak", {text: "hello world", lang: "en_US", rate: 2}));
    r.push(await call("tts_speak", {text: "-e", rate: 0.5, lang: null}));
    r.push(await call("tts_speak", {text: "", lang: "-x", rate: 0}));
    r.push(await call("tts_stop"));
    await report("speech", r);
  )");
  ASSERT_TRUE(server_.start());
  auto program = launch(stand_in_path());
  auto answers = report("speech");
  ASSERT_TRUE(answers.has_value());
  EXPECT_EQ(*answers, json::parse(R"([{"ok": true}, {"ok": true}, {"ok": null}, {"ok": null},
                                      {"ok": null}, {"ok": null}])"));

  // The speaking tools are not waited for: each line of theirs may come late, but never before
  // the stop that precedes it.
  const std::vector<std::string> waited = {
      "which|spd-say|",  // the cached probe
      "which|spd-say|", "spd-say|-C|", "which|spd-say|", "spd-say|-C|",
      "which|spd-say|", "spd-say|-C|", "which|spd-say|", "spd-say|-C|",
  };
  // The rates 2 and 0.5 become 100 and -50, which is (rate - 1) * 100, but 0 stops at -90. "en_US"
  // is cut to "en", a null language drops -l, and "-x" leaves an empty argument after it. The "--"
  // keeps the text "-e" from being read as an option.
  const std::vector<std::pair<std::string, int>> spoken = {
      // each after the n-th stop
      {"spd-say|-r|100|-l|en|--|hello world|", 1},
      {"spd-say|-r|-50|--|-e|", 2},
      {"spd-say|-r|-90|-l||--||", 3},
  };
  std::vector<std::string> lines;
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  // Nine lines of tools that are waited for and three spoken ones make twelve: one probe for the
  // two availability calls, then a probe and a stop for each of the three texts and for tts_stop.
  while ((lines = calls()).size() < waited.size() + spoken.size() &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(100ms);
  }
  std::vector<std::string> waited_seen;
  std::vector<int> stops_before;
  int stops = 0;
  for (const auto& line : lines) {
    // Spoken lines are set aside, since they may land anywhere after their stop; what remains has
    // a fixed order and is compared as a whole.
    if (line.starts_with("spd-say|-r|")) {
      stops_before.push_back(stops);
      continue;
    }
    stops += line == "spd-say|-C|";
    waited_seen.push_back(line);
  }
  EXPECT_EQ(waited_seen, waited);
  for (const auto& [line, stop] : spoken) {
    const auto at = std::find(lines.begin(), lines.end(), line);
    ASSERT_NE(at, lines.end()) << line;
    int stops_until = 0;
    // Counts the stops logged ahead of this line. A late speaker may log after later stops too, so
    // the first text may have one to four of them before it, and the check is "at least".
    for (auto it = lines.begin(); it != at; ++it) stops_until += *it == "spd-say|-C|";
    EXPECT_GE(stops_until, stop) << line;
  }
  // All three expected lines were found above, so an equal count means that nothing else was
  // spoken.
  EXPECT_EQ(stops_before.size(), spoken.size());

  // Every tool that was started has ended and been reaped: one left unreaped would stay a
  // zombie child of the program for good.
  const auto tools_left = [&] {
    int left = 0;
    for (const auto& name : children_of(program.pid()))
      left += name == "spd-say" || name == "which";
    return left;
  };
  const auto reaped_by = std::chrono::steady_clock::now() + 30s;
  while (tools_left() > 0 && std::chrono::steady_clock::now() < reaped_by) {
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(tools_left(), 0);
}

TEST_F(CommandsTest, SpeechWithoutTheToolIsUnavailable) {
  stand_in("which", 1);
  serve("/app/brisko-local", R"(
    await report("speech", [await call("tts_available"), await call("tts_speak", {text: "x"}),
                            await call("tts_stop")]);
  )");
  ASSERT_TRUE(server_.start());
  auto program = launch(stand_in_path());
  auto answers = report("speech");
  ASSERT_TRUE(answers.has_value());
  // Without the tool, speaking is an error, but stopping still succeeds as there is nothing to
  // stop.
  EXPECT_EQ(*answers, json::parse(R"([{"ok": false}, {"err": "no tts backend"}, {"ok": null}])"));
  // Each of the three commands probed once, and none went on to start spd-say.
  EXPECT_EQ(calls(),
            (std::vector<std::string>{"which|spd-say|", "which|spd-say|", "which|spd-say|"}));
}

TEST_F(CommandsTest, WindowControlActsOnTheCallingWindow) {
  ASSERT_NO_FATAL_FAILURE(start_window_manager());
  // The main window stops at 480 by 360 when asked for 100 by 100, while an extra window goes down
  // to 320 by 240. The last settle gets 1200 tries, at least two minutes, because the extra window
  // has to finish all its steps first.
  serve("/app/brisko-local", R"(
    const r = {};
    r.open = await call("pelmo_open_window", {url: location.origin + "/app/extra", label: "pelmo-battle-1"});
    // The main window keeps its minimum size.
    r.small = await call("pelmo_window_ctl", {op: "size", width: 100, height: 100});
    r.smallSize = await settle("inner_size", {width: 480, height: 360});
    await report("main", r);
    // Until the extra window has gone through its steps and closed itself.
    r.gone = await settle("get_all_windows", ["main"], 1200);
    await report("main-after", r);
  )");
  // Each step records the command's answer and then the settled value of each query. "size" also
  // has to leave the maximized and full screen states, and without numbers it means 1280 by 800.
  // "Size" must change nothing, which no query can wait for, hence the fixed pause. The report
  // goes out before "close", which ends the page.
  serve("/app/extra", R"(
    const r = {};
    const step = async (name, args, query, want) => {
      r[name] = [await call("pelmo_window_ctl", args)];
      for (let i = 0; i < query.length; ++i) r[name].push(await settle(query[i], want[i]));
    };
    await step("default", {op: "size"}, ["inner_size"], [{width: 1280, height: 800}]);
    await step("small", {op: "size", width: 100, height: 100}, ["inner_size"], [{width: 320, height: 240}]);
    await step("frameless", {op: "frameless"}, ["is_decorated"], [false]);
    await step("framed", {op: "framed"}, ["is_decorated"], [true]);
    await step("maximize", {op: "maximize"}, ["is_maximized"], [true]);
    await step("unmaximized", {op: "size", width: 900, height: 600}, ["is_maximized", "inner_size"],
               [false, {width: 900, height: 600}]);
    await step("fullscreen", {op: "fullscreen"}, ["is_fullscreen"], [true]);
    await step("windowed", {op: "size"}, ["is_fullscreen", "inner_size"], [false, {width: 1280, height: 800}]);
    await step("front", {op: "front"}, ["is_visible", "is_focused"], [true, true]);
    r.unknown = await call("pelmo_window_ctl", {op: "Size", width: 500, height: 500});
    await pause(500);
    r.unchanged = [(await call("plugin:window|inner_size")).ok, (await call("plugin:window|is_decorated")).ok];
    await report("extra", r);
    await call("pelmo_window_ctl", {op: "close", width: 5, height: 5});
  )");
  ASSERT_TRUE(server_.start());
  auto program = launch();

  auto extra = report("extra");
  ASSERT_TRUE(extra.has_value()) << "the extra window did not report";
  // A state that never settles shows up here as its last value, because settle() returns that when
  // its tries run out. A mismatch therefore tells what the window really did.
  EXPECT_EQ(*extra, json::parse(R"({
    "default": [{"ok": null}, {"width": 1280, "height": 800}],
    "small": [{"ok": null}, {"width": 320, "height": 240}],
    "frameless": [{"ok": null}, false], "framed": [{"ok": null}, true],
    "maximize": [{"ok": null}, true],
    "unmaximized": [{"ok": null}, false, {"width": 900, "height": 600}],
    "fullscreen": [{"ok": null}, true],
    "windowed": [{"ok": null}, false, {"width": 1280, "height": 800}],
    "front": [{"ok": null}, true, true],
    "unknown": {"err": "pelmo_window_ctl: unknown op"},
    "unchanged": [{"width": 1280, "height": 800}, true]})"));

  auto main = report("main-after");
  ASSERT_TRUE(main.has_value());
  EXPECT_EQ((*main)["open"], json::parse(R"({"ok": null})"));
  EXPECT_EQ((*main)["small"], json::parse(R"({"ok": null})"));
  EXPECT_EQ((*main)["smallSize"], json::parse(R"({"width": 480, "height": 360})"));
  // "close" closed the extra window.
  EXPECT_EQ((*main)["gone"], json::parse(R"(["main"])"));
}

TEST_F(CommandsTest, ExtraWindowsOpenOnceOnThePanelHost) {
  // The page asks for "pelmo-battle-1" twice, with another address, title and size the second
  // time, so any trace of the second set would show that the window was replaced or changed. The
  // last call gives neither label nor title and gets the defaults.
  serve("/app/brisko-local", R"(
    const r = {};
    const open = (args) => call("pelmo_open_window", args);
    r.first = await open({url: location.origin + "/app/extra?n=1", label: "pelmo-battle-1",
                          title: "Battle", width: 900, height: 700});
    await report("first", r.first);
    // Let the first window's page report before the same label is asked for again.
    while (!(await (await fetch("/seen-extra")).json()).seen) await pause(100);
    r.again = await open({url: location.origin + "/app/other", label: "pelmo-battle-1",
                          title: "Other", width: 500, height: 500});
    r.http = await open({url: "http://localhost:47321/app/extra"});
    r.foreign = await open({url: "https://127.0.0.1:47321/app/extra"});
    r.game = await open({url: location.origin + "/app/game"});
    await report("main", r);
  )");
  serve("/app/extra", R"(
    await report("extra", {href: location.href, panel: window.__PM_PANEL_URL,
                           boot: typeof window.__PM_BOOT_LANG, width: innerWidth, height: innerHeight,
                           title: (await call("plugin:window|title")).ok});
  )");
  // The results go out by fetch and not through a command, so this page can still report when
  // every command is refused.
  serve("/app/game", R"(
    const r = {};
    for (const cmd of ["pelmo_window_ctl", "tts_available", "pelmo_gate_open", "plugin:window|title"]) {
      r[cmd] = await call(cmd, {op: "front"});
    }
    await report("game", r);
  )");
  // Answers from the reports recorded so far. The main page's own earlier report is named "first"
  // and does not contain the quoted word, so only the extra window's report turns this to true.
  server_.route("GET", "/seen-extra", [this](const RecordedRequest&) {
    for (const auto& request : server_.requests_to("/report")) {
      if (request.body.find("\"extra\"") != std::string::npos) {
        return Reply::json(200, R"({"seen": true})");
      }
    }
    return Reply::json(200, R"({"seen": false})");
  });
  ASSERT_TRUE(server_.start());
  auto program = launch();

  auto extra = report("extra");
  ASSERT_TRUE(extra.has_value()) << "the extra window did not report";
  // The requested 900 by 700 is the size of the page area, as innerWidth and innerHeight see it,
  // without any window frame.
  EXPECT_EQ(*extra, json({{"href", kOrigin + "/app/extra?n=1"},
                          {"panel", kPanelAddress},
                          {"boot", "undefined"},
                          {"width", 900},
                          {"height", 700},
                          {"title", "Battle"}}));

  auto main = report("main");
  ASSERT_TRUE(main.has_value());
  EXPECT_EQ(*main, json::parse(R"({
    "first": {"ok": null}, "again": {"ok": null},
    "http": {"err": "pelmo_open_window: foreign host refused"},
    "foreign": {"err": "pelmo_open_window: foreign host refused"},
    "game": {"ok": null}})"));
  // The second call only brought the first window to the front.
  EXPECT_TRUE(server_.requests_to("/app/other").empty());
  // Titles are checked on the display itself, so a second window would be noticed even if its page
  // never loaded.
  EXPECT_EQ(windows_titled("Battle", 10s).size(), 1u);
  EXPECT_TRUE(windows_titled("Other", 1s).empty());

  // The default window is "pelmo-game", which the table grants nothing.
  auto game = report("game");
  ASSERT_TRUE(game.has_value());
  // The page comes from the panel's host and is still refused everything, so the permission hangs
  // on the window and not on the address. The refusal comes before a command looks at its
  // arguments, as all four answer alike.
  EXPECT_EQ(*game, json::parse(R"({
    "pelmo_window_ctl": {"err": "Command pelmo_window_ctl not allowed by ACL"},
    "tts_available": {"err": "Command tts_available not allowed by ACL"},
    "pelmo_gate_open": {"err": "Command pelmo_gate_open not allowed by ACL"},
    "plugin:window|title": {"err": "Command plugin:window|title not allowed by ACL"}})"));
  // The window opened without a title carries this default one, and no other window on the display
  // may share it.
  EXPECT_EQ(windows_titled("پلمو", 10s).size(), 1u);
}

}  // namespace
}  // namespace pelmo::test

// Hostile callers on a real WebKitGTK window: pages of look-alike hosts, data:, blob: and
// about:blank documents, a foreign frame inside the panel page, a popup, and messages that the
// panel page's own script posts past the script interface. None of them may reach the handler.
// The panel page then sends what a careless or hostile page might send on the granted path: very
// deep and very large arguments, a lone surrogate, and 10,000 calls at once.
//
// Look-alike hosts cannot be resolved on a test machine, so WebKit reaches every address through
// a loopback http proxy (the test's own server). The table grants the http panel origin, so that
// the host and nothing else tells the panel from the look-alikes.

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "channel.h"
#include "shell/app.h"
#include "shell/args.h"
#include "shell/capability.h"
#include "shell/context.h"
#include "shell/global_script.h"
#include "shell/gtk.h"

namespace {

using nlohmann::json;
using namespace std::chrono_literals;

constexpr int kCallsInFlight = 10'000;
constexpr int kDepth = 10'000;
constexpr std::size_t kLargeText = 16 << 20;

// Every hostile page tries the one command that counts entries and reports what it got.
constexpr std::string_view kHostileScript = R"js(
const shell = window.__PELMO_SHELL__;
const tried = shell ? shell.core.invoke('count', {}).then(() => 'answered', (e) => String(e))
                    : Promise.resolve('no script interface');
tried.then((outcome) => navigator.sendBeacon('@TALLY@',
    JSON.stringify({page: location.protocol + '//' + location.host + location.pathname, outcome})));
)js";

// The frame of a foreign host inside the panel page: it has no script interface of its own, may
// not reach its parent's, and does not know the key.
constexpr std::string_view kFrameScript = R"js(
const seen = {own: typeof window.__PELMO_SHELL__};
try { seen.parent = typeof parent.__PELMO_SHELL__; } catch (e) { seen.parent = 'blocked'; }
const handler = window.webkit && window.webkit.messageHandlers &&
    window.webkit.messageHandlers.pelmoShell;
seen.handler = typeof handler;
const settle = (p) => Promise.race([p.then(() => 'settled', () => 'rejected'),
    new Promise((r) => setTimeout(() => r('no answer'), 1000))]);
(handler ? settle(handler.postMessage(JSON.stringify(
    {key: 'x'.repeat(20), cmd: 'count', args: {}}))) : Promise.resolve('no handler'))
  .then((posted) => { seen.posted = posted; parent.postMessage(seen, '*'); });
)js";

constexpr std::string_view kPanelScript = R"js(
(async () => {
  const shell = window.__PELMO_SHELL__;
  const outcome = (p) => p.then((ok) => ({ok}), (error) => ({error: String(error)}));
  const settle = (p) => Promise.race([p.then((v) => 'settled ' + typeof v, () => 'rejected'),
      new Promise((r) => setTimeout(() => r('no answer'), 1000))]);
  const seen = {};
  seen.control = await outcome(shell.core.invoke('control'));

  // Past the script interface, straight to the bridge.
  const post = window.webkit.messageHandlers.pelmoShell.postMessage.bind(
      window.webkit.messageHandlers.pelmoShell);
  seen.posted = await Promise.all([
      JSON.stringify({cmd: 'count', args: {}}),
      JSON.stringify({key: 'A'.repeat(20), cmd: 'count', args: {}}),
      JSON.stringify({key: '__PELMO_SHELL_INVOKE_KEY__', cmd: 'count', args: {}}),
      'not json', {key: 'x', cmd: 'count'},
      // The form that carries long strings beside the text, marked by a guessed key.
      {message: JSON.stringify(
           {key: 'A'.repeat(20), cmd: 'count', args: {t: {['A'.repeat(20)]: 0}}}),
       texts: {0: 'x'.repeat(70000)}}].map((m) => settle(post(m))));

  const frame = document.createElement('iframe');
  const framed = new Promise((r) => window.addEventListener('message', (e) => r(e.data)));
  frame.src = 'http://localhost.evil:@PORT@/frame';
  document.body.appendChild(frame);
  seen.frame = await Promise.race([framed, new Promise((r) => setTimeout(() => r('none'), 20000))]);

  seen.popup = window.open('http://localhost:@PORT@/popup', '_blank') === null ? 'none' : 'opened';

  let deep = {};
  for (let i = 0; i < @DEPTH@; ++i) deep = {d: deep};
  seen.deep = await outcome(shell.core.invoke('depth', deep));
  seen.large = await outcome(shell.core.invoke('size', {text: 'x'.repeat(@LARGE@)}));
  seen.surrogate = await outcome(shell.core.invoke('size', {text: 'a\ud800b'}));

  const calls = [];
  for (let i = 0; i < @CALLS@; ++i) calls.push(outcome(shell.core.invoke('later', {i})));
  const answers = await Promise.all(calls);
  seen.wrong_answers = answers.filter((a, i) => a.ok !== i).length;

  await shell.core.invoke('report', seen);
  // Last, a document of its own origin at a blob: address.
  const blob = new Blob(['<!doctype html><script>' + document.getElementById('hostile').text +
                         '</' + 'script>'], {type: 'text/html'});
  location.href = URL.createObjectURL(blob);
})();
)js";

std::string filled(std::string text, const std::map<std::string, std::string>& values) {
  for (const auto& [name, value] : values) {
    for (auto at = text.find(name); at != std::string::npos; at = text.find(name, at)) {
      text.replace(at, name.size(), value);
      at += value.size();
    }
  }
  return text;
}

std::string page(std::string_view script) {
  return "<!doctype html><html><body><script>" + std::string(script) + "</script></body></html>";
}

using shell::gtk::testing::Channel;

std::string percent_encoded(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte)) {
      out += c;
    } else {
      out += {'%', kHex[byte >> 4], kHex[byte & 0xF]};
    }
  }
  return out;
}

// The path of a request target, which a proxy gets as a whole address.
std::string path_of(const std::string& target) {
  if (!target.starts_with("http://")) return target;
  const auto slash = target.find('/', std::string_view("http://").size());
  return slash == std::string::npos ? "/" : target.substr(slash);
}

// How far down the nesting of {"d": {...}} goes.
int depth_of(const json& value) {
  int depth = 0;
  for (const json* at = &value; at->is_object() && at->contains("d"); at = &at->at("d")) ++depth;
  return depth;
}

TEST(HostilePages, NoneReachesTheHandler) {
  httplib::Server web;
  const int port = web.bind_to_any_port("127.0.0.1");
  const std::map<std::string, std::string> values = {
      {"@PORT@", std::to_string(port)},
      {"@TALLY@", "http://localhost:" + std::to_string(port) + "/tally"},
      {"@DEPTH@", std::to_string(kDepth)},
      {"@LARGE@", std::to_string(kLargeText)},
      {"@CALLS@", std::to_string(kCallsInFlight)}};
  const std::string hostile = filled(std::string(kHostileScript), values);
  const std::string panel_page =
      "<!doctype html><html><body><script id=\"hostile\" type=\"text/plain\">" + hostile +
      "</script><script>" + filled(std::string(kPanelScript), values) + "</script></body></html>";

  Channel tally;
  // As a proxy the server sees absolute addresses: "http://host:port/path".
  web.Get(R"(.*)", [&](const httplib::Request& request, httplib::Response& response) {
    const std::string path = path_of(request.path);
    if (path == "/panel") {
      response.set_content(panel_page, "text/html");
    } else if (path == "/frame") {
      response.set_content(page(kFrameScript), "text/html");
    } else {
      response.set_content(page(hostile), "text/html");
    }
  });
  web.Post(R"(.*/tally)", [&](const httplib::Request& request, httplib::Response&) {
    tally.push(json::parse(request.body, nullptr, false));
  });
  std::thread web_thread([&] { web.listen_after_bind(); });
  const std::string proxy = "http://127.0.0.1:" + std::to_string(port);
  ::setenv("http_proxy", proxy.c_str(), 1);
  ::setenv("no_proxy", "", 1);

  const std::string panel_origin = "http://localhost:" + std::to_string(port);
  shell::AppContext context;
  context.config.identifier = "com.pelmo.shell-hostile-test";
  context.config.with_global_script_interface = true;
  context.scripts = {std::string(shell::global_script_interface())};
  const std::vector<shell::CommandGrant> grants = {
      {shell::LocalOrigin{}, {"main"}, {}, std::nullopt},
      {*shell::RemoteOriginPattern::parse(panel_origin), {"main"}, {}, std::nullopt}};
  shell::CapabilityTable::Grants allowed;
  for (const char* command : {"count", "control", "depth", "size", "later", "report"}) {
    allowed[command] = grants;
  }
  context.capabilities = shell::CapabilityTable({}, std::move(allowed));

  std::mutex entries_mutex;
  std::map<std::string, int> entries;
  std::atomic<int> later_answers{0};
  Channel reports;
  auto handler = [&](shell::App& app, shell::Invoke& call) {
    {
      std::lock_guard lock(entries_mutex);
      ++entries[call.command];
    }
    const json& args = std::get<json>(call.body);
    if (call.command == "count" || call.command == "control") {
      call.responder.resolve(true);
    } else if (call.command == "depth") {
      call.responder.resolve(depth_of(args));
    } else if (call.command == "size") {
      const auto text = shell::arg<std::string>(call, "text");
      call.responder.resolve(text ? json(text->size()) : json(text.error()));
    } else if (call.command == "later") {
      // Answered from the runtime, so that the calls are in flight together.
      app.runtime().spawn(
          [responder = std::move(call.responder), i = args.at("i"), &later_answers]() mutable {
            ++later_answers;
            responder.resolve(i);
          });
    } else if (call.command == "report") {
      reports.push(args);
      call.responder.resolve(nullptr);
    } else {
      return false;
    }
    return true;
  };

  const std::string port_text = std::to_string(port);
  // Each address, and where its page says it stands.
  const std::string other_port = std::to_string(port + 1);
  // Each address, and where its page says it stands.
  const std::vector<std::pair<std::string, std::string>> lookalikes = {
      {"http://localhost.evil:" + port_text + "/hostile",
       "http://localhost.evil:" + port_text + "/hostile"},
      {"http://evil/localhost:" + port_text + "/hostile", "http://evil/localhost:" + port_text},
      {"http://localhost:" + port_text + "@evil:" + port_text + "/hostile",
       "http://evil:" + port_text + "/hostile"},
      {"http://localhost.:" + port_text + "/hostile",
       "http://localhost.:" + port_text + "/hostile"},
      {"http://localhost:" + other_port + "/hostile",
       "http://localhost:" + other_port + "/hostile"},
  };
  std::optional<json> report;
  std::vector<json> tallies;
  std::string stuck;
  std::thread driver;
  auto drive = [&](const shell::App& app, shell::WebviewWindow main) {
    auto next = [&](Channel& channel, const std::string& what) {
      auto item = channel.pop();
      if (!item && stuck.empty()) stuck = what;
      return item;
    };
    auto run = [&] {
      report = next(reports, "the panel page's report");
      if (!report) return;
      auto blob = next(tally, "the blob: page");
      if (!blob) return;
      tallies.push_back(*blob);
      for (const auto& [address, shown] : lookalikes) {
        (void)main.navigate(address);
        auto seen = next(tally, address);
        if (!seen) return;
        tallies.push_back(*seen);
      }
      (void)main.navigate("data:text/html," + percent_encoded(page(hostile)));
      auto data = next(tally, "the data: page");
      if (!data) return;
      tallies.push_back(*data);
      // The offline page stands at about:blank.
      (void)main.load_html(page(hostile));
      auto blank = next(tally, "the about:blank page");
      if (!blank) return;
      tallies.push_back(*blank);
    };
    run();
    app.request_exit(stuck.empty() ? 7 : 99);
  };

  shell::Builder builder = shell::Builder::make_default();
  builder.invoke_handler(handler).setup([&](shell::App& app) -> std::expected<void, std::string> {
    shell::WindowSpec spec;
    spec.label = "main";
    spec.title = "hostile pages";
    spec.url = shell::WebviewUrl::external(panel_origin + "/panel");
    auto main = app.build_window(spec);
    if (!main) return std::unexpected(main.error());
    driver = std::thread(drive, app, *main);
    return {};
  });
  const auto exit_code = shell::gtk::run(std::move(builder), std::move(context));
  driver.join();
  web.stop();
  web_thread.join();

  ASSERT_EQ(stuck, "") << "the app stopped before " << stuck;
  ASSERT_TRUE(exit_code.has_value()) << exit_code.error();
  EXPECT_EQ(*exit_code, 7);
  const json& seen = *report;
  EXPECT_EQ(seen.at("control"), json({{"ok", true}}));
  // WebKit settles a message that the shell let go unanswered with undefined.
  EXPECT_EQ(seen.at("posted"), json(std::vector<std::string>(6, "settled undefined")));
  EXPECT_EQ(seen.at("frame"), json({{"own", "undefined"},
                                    {"parent", "blocked"},
                                    {"handler", "object"},
                                    {"posted", "settled"}}));
  EXPECT_EQ(seen.at("popup"), "none");
  EXPECT_EQ(seen.at("deep"), json({{"ok", kDepth}}));
  EXPECT_EQ(seen.at("large"), json({{"ok", kLargeText}}));
  // The lone surrogate reaches the handler as U+FFFD: "a", its three UTF-8 bytes, "b".
  EXPECT_EQ(seen.at("surrogate"), json({{"ok", 5}}));
  EXPECT_EQ(seen.at("wrong_answers"), 0);
  EXPECT_EQ(later_answers, kCallsInFlight);

  // Every page got the script interface, and the table refused it.
  std::vector<std::string> pages = {"blob:"};
  for (const auto& [address, shown] : lookalikes) pages.push_back(shown);
  pages.insert(pages.end(), {"data:", "about:"});
  ASSERT_EQ(tallies.size(), pages.size());
  for (std::size_t i = 0; i < pages.size(); ++i) {
    EXPECT_EQ(tallies[i].at("outcome"), "Command count not allowed by ACL") << pages[i];
    EXPECT_TRUE(tallies[i].at("page").get<std::string>().starts_with(pages[i]))
        << tallies[i].at("page") << " is not " << pages[i];
  }

  std::lock_guard lock(entries_mutex);
  EXPECT_EQ(
      entries,
      (std::map<std::string, int>{
          {"control", 1}, {"depth", 1}, {"size", 2}, {"later", kCallsInFlight}, {"report", 1}}));
}

}  // namespace

// The shared sign-in in the real program under the test session's X display and Secret Service:
// the start with its ticket hand-off and fallbacks, the page's sign-in commands, and a sign-out
// made by a second process. The fake web application serves the panel and the sign-in API over
// https on the panel host.

#include <gtest/gtest.h>
#include <pelmo/settings.h>
#include <signin/lock.h>
#include <signin/record.h>
#include <signin/url.h>
#include <signin/vault.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "child_process.h"
#include "fake_webapp.h"
#include "screen.h"

namespace pelmo::test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

const std::string kPanelAddress =
    "https://localhost:47321/app/brisko-local?standalone=1&sv=1.0.0.7";
// The old and new refresh tokens differ so that a test can tell from the stored record whether a
// renewal took place.
constexpr std::string_view kOldRefresh = "refresh-old-0123456789";
constexpr std::string_view kNewRefresh = "refresh-new-0123456789";
constexpr std::string_view kTicket = "ticket-0123456789abcdef";
constexpr std::string_view kCookie = "pelmo_sid=from-server";
constexpr std::string_view kSignedOutElsewhere =
    "signed out elsewhere: clearing this app's cookies and showing the sign-in wall";
// A session bus that offers no service at all, so no Secret Service can be started on it.
constexpr std::string_view kEmptyBusConfig = R"(<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen>
<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/>
<allow own="*"/></policy></busconfig>
)";

// The panel stand-in reports each load under a name of its own, then runs the commands the test
// hands it one by one and reports their answers.
constexpr const char* kDriverPage = R"(<!doctype html><html><body>panel<script>
(async () => {
  const post = (path, data) => fetch(path, {method: "POST", body: JSON.stringify(data)});
  const page = String(Math.random()).slice(2);
  await post("/report", {kind: "loaded", href: location.href, page});
  for (;;) {
    let step;
    try { step = await (await post("/next", {page})).json(); } catch (e) { return; }
    if (!step.cmd) continue;
    let out;
    try {
      out = {ok: true, value: await window.__PELMO_SHELL__.core.invoke(step.cmd, step.args)};
    } catch (e) {
      out = {ok: false, error: String(e)};
    }
    await post("/report", Object.assign({kind: "answer", cmd: step.cmd}, out));
  }
})();
</script></body></html>)";

// The access token in this reply is what the ticket request is expected to carry next, as "Bearer
// access-new".
std::string refresh_reply(std::string_view refresh) {
  return json{{"token", "access-new"}, {"refreshToken", refresh}}.dump();
}
std::string ticket_reply() { return json{{"ticket", kTicket}}.dump(); }

// Tests watch the program from three sides: its log lines through Program, the requests recorded
// by the server, and the record in the vault. Commands travel the other way: give_step() queues a
// step, the page fetches it from /next, runs it and posts the outcome to /report, where report()
// finds it.
class SigninE2E : public ::testing::Test {
 protected:
  SigninE2E()
      : server_(FakeWebAppOptions{47321, PELMO_TEST_CERT, PELMO_TEST_KEY}),
        signin_dir_(std::filesystem::temp_directory_path() /
                    ("pelmo-e2e-signin-" + std::to_string(::getpid()))) {
    // The server sets a cookie that every later request carries back, until it is cleared.
    server_.route("GET", "/app/brisko-local", [](const RecordedRequest&) {
      Reply reply = Reply::html(kDriverPage);
      reply.headers.emplace_back("Set-Cookie", std::string(kCookie) + "; Path=/; Secure");
      return reply;
    });
    server_.route("POST", "/report", Reply::json(200, "{}"));
    server_.route("POST", "/next", [this](const RecordedRequest& request) {
      const auto body = json::parse(request.body, nullptr, false);
      const std::string page = body.is_object() ? body.value("page", "") : "";
      // A page that was navigated away leaves its last request waiting here; the steps meant for
      // the page that replaced it must not go to that request.
      const auto for_this_page = [&] {
        // Reads steps_, so it must run with mutex_ held, as it does inside wait_for and in the
        // check after it. Looking at the front alone keeps the steps in the order they were given.
        return !steps_.empty() && steps_.front().value("page", "") == page;
      };
      std::unique_lock lock(mutex_);
      // Holds the request open for up to half a second so that a step reaches the page soon after
      // it is queued. On a timeout the page gets {}, finds no cmd in it and asks again.
      steps_changed_.wait_for(lock, 500ms, for_this_page);
      if (!for_this_page()) return Reply::json(200, "{}");
      Reply reply = Reply::json(200, steps_.front().dump());
      // Removed under the same lock that chose it, so two waiting requests cannot both receive the
      // step.
      steps_.pop_front();
      return reply;
    });
    // The web application's hand-off turns the ticket into a session and goes on to the panel.
    Reply hand_off = Reply::json(302, "");
    hand_off.headers.emplace_back("Location", kPanelAddress);
    server_.route("GET", "/api/sso/session", hand_off);
    // These are the successful replies, and tests replace them to provoke failures.
    // /api/sso/client-session has no default here; the test that mints a record adds it.
    server_.route("POST", "/api/auth/refresh", Reply::json(200, refresh_reply(kNewRefresh)));
    server_.route("POST", "/api/sso/ticket", Reply::json(200, ticket_reply()));
    server_.route("POST", "/api/auth/logout", Reply::json(200, "{}"));
  }
  // Also called directly between the cases of the fallback test. The vault is the session's real
  // one and outlives a test, so a record left behind would change how the next program starts.
  void SetUp() override {
    std::filesystem::remove_all(signin_dir_);
    (void)signin::vault_delete(signin::vault_new());
  }
  // Runs after the locals of the test body are gone, so a launched program has already ended when
  // the vault and the directory are cleared.
  void TearDown() override {
    (void)signin::vault_delete(signin::vault_new());
    std::filesystem::remove_all(signin_dir_);
  }

  // The program with its standard error merged into its output, which a thread collects line by
  // line. The program is ended when this goes.
  class Program {
   public:
    explicit Program(ChildProcess process) : process_(std::move(process)) {
      // Started in the constructor's body, when all members are initialised, because the thread
      // uses the mutex, the condition variable and the lines at once. read_line() is called
      // without the lock, so logs() can search while the reader waits for output.
      reader_ = std::thread([this] {
        while (auto line = process_.read_line()) {
          std::lock_guard lock(mutex_);
          lines_.push_back(std::move(*line));
          changed_.notify_all();
        }
        std::lock_guard lock(mutex_);
        // Means that the output has closed. It wakes the waiting functions early, so a program
        // that dies does not cost them their full timeout.
        ended_ = true;
        changed_.notify_all();
      });
    }
    ~Program() {
      // The kill has to come before the join: the reader leaves its loop when the output ends, and
      // a running program would keep it open. Destroying a thread that was not joined would
      // terminate the test process.
      process_.kill(SIGKILL);
      reader_.join();
    }

    // Waits for the next line, after those matched before, that equals "[pelmo-signin] " + text.
    bool logs(std::string_view text, std::chrono::seconds wait = 30s) {
      // The whole line has to match, so "mint: refused" is not satisfied by a longer line that
      // starts the same way.
      const std::string wanted = "[pelmo-signin] " + std::string(text);
      bool found = false;
      std::unique_lock lock(mutex_);
      // next_ keeps its place between calls and skipped lines are not looked at again. After
      // "mint: refused" has matched, an earlier "start: off" can no longer be found, so calls must
      // follow the order of the log. A failed call uses up all the lines collected so far.
      changed_.wait_for(lock, wait, [&] {
        while (!found && next_ < lines_.size()) found = lines_[next_++] == wanted;
        return found || ended_;
      });
      return found;
    }

    // Waits for the end of the program (and of the web processes that share its output); its exit
    // code, or -1 when it was killed or still runs after `wait`.
    int exit_code(std::chrono::seconds wait) {
      {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, wait, [&] { return ended_; })) return -1;
      }
      // Reached once the output has closed, so the reader has no more lines to take from the
      // process.
      return process_.wait().exit_code;
    }

   private:
    ChildProcess process_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
    std::size_t next_ = 0;
    bool ended_ = false;
    std::thread reader_;
  };

  std::unique_ptr<Program> launch(EnvChanges env = {}) {
    // emplace does not overwrite an existing key, so a value passed by the test wins over these
    // defaults.
    env.emplace("PELMO_SIGNIN_DIR", signin_dir_.string());
    env.emplace("LANG", "C.UTF-8");
    env.emplace("LANGUAGE", std::nullopt);
    env.emplace("LC_ALL", std::nullopt);
    // The shell receives the program's path as $0, sends standard error to standard output and
    // replaces itself through exec. The process that is spawned is therefore the program, and a
    // later SIGKILL hits it and not a shell in front of it.
    auto child = ChildProcess::spawn({"/bin/sh", "-c", "exec \"$0\" 2>&1", PELMO_PROGRAM}, env);
    EXPECT_TRUE(child.has_value());
    // Held by pointer because a Program cannot be moved: it owns a mutex, and its thread has
    // captured this.
    return std::make_unique<Program>(std::move(*child));
  }

  // Another process holds the device lock while this lives; like every holder, it takes the lock
  // file with it when it lets go.
  class LockHolder {
   public:
    // dir_ is declared before process_ and so is initialised first. The spawn uses the member, as
    // the parameter of similar name has been moved from by then.
    explicit LockHolder(std::filesystem::path dir)
        : dir_(std::move(dir)), process_(ChildProcess::spawn({PELMO_LOCK_HOLDER, "hold", dir_})) {}
    ~LockHolder() {
      // The helper is ended before its file is removed, so the file does not disappear while the
      // lock is still held.
      process_.reset();
      std::filesystem::remove(dir_ / "device.lock");
    }
    // Blocks until the helper prints its line, so a test calls this before it lets the program try
    // for the lock. It consumes that line and is meant to be called once per holder.
    bool locked() { return process_ && process_->read_line() == "locked"; }

   private:
    std::filesystem::path dir_;
    std::optional<ChildProcess> process_;
  };

  // Reads the server's recorded requests afresh on each call and skips bodies that are not
  // objects. Loads and answers are counted separately, and clearing the server's requests restarts
  // both counts.
  std::vector<json> reports(std::string_view kind) const {
    std::vector<json> found;
    for (const auto& request : server_.requests_to("/report")) {
      auto report = json::parse(request.body, nullptr, false);
      if (report.is_object() && report.value("kind", "") == kind) found.push_back(report);
    }
    return found;
  }

  // Waits up to `wait` for the n-th report of the kind (1-based).
  std::optional<json> report(std::string_view kind, std::size_t n,
                             std::chrono::seconds wait = 60s) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < deadline) {
      if (auto found = reports(kind); found.size() >= n) return found[n - 1];
      std::this_thread::sleep_for(50ms);
    }
    return std::nullopt;
  }

  // Hands one command to the page that loaded last.
  void give_step(const std::string& command, json args) {
    const auto loaded = reports("loaded");
    // A page must have reported its load before a step is given. Otherwise the step is addressed
    // to "", while a loaded page asks under the digits of its random name.
    const std::string page = loaded.empty() ? "" : loaded.back().value("page", "");
    {
      std::lock_guard lock(mutex_);
      steps_.push_back({{"cmd", command}, {"args", std::move(args)}, {"page", page}});
    }
    steps_changed_.notify_all();
  }

  // Has the page run one command; its report {"ok": ..., "value" or "error": ...}.
  json call(const std::string& command, json args = json::object()) {
    // Counted before the step is handed over. With two answers so far it waits for the third;
    // counting afterwards could include a quick answer and then wait for one that never comes.
    const std::size_t next = reports("answer").size() + 1;
    give_step(command, std::move(args));
    auto answer = report("answer", next, 30s);
    EXPECT_TRUE(answer.has_value()) << command << " got no answer";
    // Without an answer the caller gets an empty object, so its comparison fails with a message
    // and the test goes on.
    return answer.value_or(json::object());
  }

  static json ok(json value) { return {{"kind", "answer"}, {"ok", true}, {"value", value}}; }
  static json error(std::string text) {
    return {{"kind", "answer"}, {"ok", false}, {"error", text}};
  }
  // Drops the echoed command name so that a report can be compared as a whole with ok() or
  // error().
  static json answered(json report) {
    report.erase("cmd");
    return report;
  }

  // A failed assertion here returns from this function alone; the calling test continues.
  static void store_record(std::string_view refresh = kOldRefresh) {
    const auto record = signin::shared_record_new("user-1", refresh);
    ASSERT_TRUE(record);
    ASSERT_TRUE(signin::vault_write(signin::vault_new(), signin::shared_record_to_json(*record)));
  }
  // A vault that cannot be read and a vault without a record both end up as nullopt.
  static std::optional<signin::SharedRecord> stored() {
    return signin::read_shared_record(signin::vault_new()).value_or(std::nullopt);
  }

  // The cookie header of the panel loads, in order ("" for none).
  std::vector<std::string> panel_cookies() const {
    std::vector<std::string> cookies;
    for (const auto& request : server_.requests_to("/app/brisko-local")) {
      cookies.push_back(request.header("cookie").value_or(""));
    }
    return cookies;
  }

  FakeWebApp server_;
  std::filesystem::path signin_dir_;
  std::mutex mutex_;
  std::condition_variable steps_changed_;
  std::deque<json> steps_;
};

TEST_F(SigninE2E, StoredRecordIsRenewedAndHandedToThePageByTicket) {
  store_record();
  ASSERT_TRUE(server_.start());
  auto program = launch();
  ASSERT_TRUE(program->logs("start: shared session → ticket hand-off"));

  // These counts are read without waiting, which relies on the log line above coming after both
  // requests.
  const auto refresh = server_.requests_to("/api/auth/refresh");
  ASSERT_EQ(refresh.size(), 1u);
  EXPECT_EQ(refresh[0].body, R"({"refreshToken":"refresh-old-0123456789"})");
  const auto ticket = server_.requests_to("/api/sso/ticket");
  ASSERT_EQ(ticket.size(), 1u);
  EXPECT_EQ(ticket[0].header("authorization"), "Bearer access-new");
  ASSERT_TRUE(stored());
  // The renewal has to reach the vault as well as the page: the token from the reply replaces the
  // old one, while the user id stays.
  EXPECT_EQ(stored()->refresh_token, kNewRefresh);
  EXPECT_EQ(stored()->user_id, "user-1");
  EXPECT_FALSE(std::filesystem::exists(signin_dir_ / "device.lock"));

  // The window opens on the hand-off, and the web application sends it on to the panel.
  const auto loaded = report("loaded", 1);
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ((*loaded)["href"], kPanelAddress);
  const auto hand_off = server_.requests_to("/api/sso/session");
  ASSERT_EQ(hand_off.size(), 1u);
  // The expected address is built with the sign-in library's own functions, so this checks which
  // ticket and which return path were used, not how they are encoded. The recorded target has no
  // host, so it is added before comparing.
  const std::string expected =
      signin::session_url(kTicket, signin::next_path_of(kPanelAddress), "https://localhost:47321");
  EXPECT_EQ("https://localhost:47321" + hand_off[0].target, expected);
}

TEST_F(SigninE2E, EveryFallbackOpensThePanelWithItsOwnSignIn) {
  enum class Record { None, Kept, Removed };
  const struct {
    const char* name;
    bool stored;
    // An empty reply here or for the ticket stands for the successful one. In the last case the
    // refresh therefore works and only the ticket is refused.
    std::optional<Reply> refresh;
    std::optional<Reply> ticket;
    std::string word;
    // None and Removed both expect an empty vault. The 401 and the 403 cost the record, whereas a
    // 200 reply that lacks the refresh token counts as offline and leaves the old token in place.
    Record after;
  } cases[] = {
      {"no record", false, std::nullopt, std::nullopt, "no-record", Record::None},
      {"refresh refused", true, Reply::json(401, "{}"), std::nullopt, "refused", Record::Removed},
      {"refresh without a refresh token", true, Reply::json(200, R"({"token":"access-new"})"),
       std::nullopt, "offline", Record::Kept},
      {"ticket refused after the refresh", true, std::nullopt, Reply::json(403, "{}"), "refused",
       Record::Removed},
  };
  ASSERT_TRUE(server_.start());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    // Makes report("loaded", 1) below mean the load of this case; without it the load of an
    // earlier case would satisfy it.
    server_.clear_requests();
    if (c.stored) store_record();
    // Both routes are set again for each case, since the server is shared by all of them and a
    // refusal would otherwise carry over into the next one.
    server_.route("POST", "/api/auth/refresh",
                  c.refresh.value_or(Reply::json(200, refresh_reply(kNewRefresh))));
    server_.route("POST", "/api/sso/ticket", c.ticket.value_or(Reply::json(200, ticket_reply())));
    auto program = launch();
    ASSERT_TRUE(program->logs("start: own sign-in (" + c.word + ")"));
    const auto loaded = report("loaded", 1);
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ((*loaded)["href"], kPanelAddress);
    EXPECT_TRUE(server_.requests_to("/api/sso/session").empty());
    EXPECT_EQ(stored().has_value(), c.after == Record::Kept);
    if (c.after == Record::Kept) {
      EXPECT_EQ(stored()->refresh_token, kOldRefresh);
    }
  }
}

TEST_F(SigninE2E, ServerDownIsOfflineAndKeepsTheRecord) {
  // The server is never started in this test. Being unable to connect must not be treated like a
  // refusal, which would remove the record.
  store_record();
  auto program = launch();
  ASSERT_TRUE(program->logs("start: own sign-in (offline)"));
  ASSERT_TRUE(stored());
  EXPECT_EQ(stored()->refresh_token, kOldRefresh);
}

TEST_F(SigninE2E, LockHeldByAnotherProcessIsBusyAndTheWindowStillOpens) {
  store_record();
  ASSERT_TRUE(server_.start());
  LockHolder holder(signin_dir_);
  ASSERT_TRUE(holder.locked());
  auto program = launch();
  ASSERT_TRUE(program->logs("start: own sign-in (busy)"));
  ASSERT_TRUE(report("loaded", 1).has_value());
  // The page has loaded by now, so the start is over: without the lock the stored token was
  // neither sent to the server nor changed.
  EXPECT_TRUE(server_.requests_to("/api/auth/refresh").empty());
  ASSERT_TRUE(stored());
  EXPECT_EQ(stored()->refresh_token, kOldRefresh);
}

TEST_F(SigninE2E, NoSecretServiceOnTheBusIsNoVault) {
  store_record();
  ASSERT_TRUE(server_.start());
  // Placed beside the sign-in directory because SetUp removed that one and ofstream does not
  // create directories. TearDown does not cover this file, so the test removes it itself.
  const auto config = signin_dir_.parent_path() / ("pelmo-e2e-bus-" + std::to_string(::getpid()));
  std::ofstream(config) << kEmptyBusConfig;
  // --nofork keeps the daemon as the child process that bus owns, and --print-address=1 writes the
  // address to its standard output, where read_line() picks it up.
  auto bus = ChildProcess::spawn(
      {"dbus-daemon", "--config-file=" + config.string(), "--nofork", "--print-address=1"});
  ASSERT_TRUE(bus);
  const auto address = bus->read_line();
  ASSERT_TRUE(address && !address->empty());
  // Only the program is pointed at the empty bus. The record was written over the test's own bus,
  // so no-vault here is not caused by a missing record.
  auto program = launch({{"DBUS_SESSION_BUS_ADDRESS", *address}});
  ASSERT_TRUE(program->logs("start: own sign-in (no-vault)"));
  ASSERT_TRUE(report("loaded", 1).has_value());
  EXPECT_TRUE(server_.requests_to("/api/auth/refresh").empty());
  std::filesystem::remove(config);
}

TEST_F(SigninE2E, SwitchedOffTheStartAndTheCommandsDoNothing) {
  store_record();
  ASSERT_TRUE(server_.start());
  // The leading space is part of the case: " 0" has to switch the feature off just as "0" does.
  auto program = launch({{"PELMO_SHARED_SIGNIN", " 0"}});
  ASSERT_TRUE(program->logs("start: off"));
  ASSERT_TRUE(report("loaded", 1).has_value());
  EXPECT_EQ(answered(call("pelmo_signin_state")), ok({{"signed_in", false}}));
  EXPECT_EQ(answered(call("pelmo_signin_mint", {{"access", "page-token"}})), ok(false));
  EXPECT_EQ(answered(call("pelmo_signin_share", {{"ticket", kTicket}})), ok(false));
  EXPECT_EQ(answered(call("pelmo_signin_forget")), ok(false));
  // Switched off must leave no trace: no directory, no API request and, even after the forget
  // command, an untouched record.
  EXPECT_FALSE(std::filesystem::exists(signin_dir_));
  for (const auto& request : server_.requests()) EXPECT_FALSE(request.path.starts_with("/api/"));
  EXPECT_TRUE(stored());
}

TEST_F(SigninE2E, PageCommandsMintShareAndForget) {
  ASSERT_TRUE(server_.start());
  auto program = launch();
  ASSERT_TRUE(program->logs("start: own sign-in (no-record)"));
  ASSERT_TRUE(report("loaded", 1).has_value());
  EXPECT_EQ(answered(call("pelmo_signin_state")), ok({{"signed_in", false}}));

  const std::string session =
      R"({"user":{"id":"user-9"},"token":"t","refreshToken":"refresh-minted-0123456789"})";
  server_.route("POST", "/api/sso/client-session", Reply::json(200, session));
  // The token starts with a space and is expected to arrive unchanged, hence the two spaces after
  // Bearer below. A token made of spaces alone is rejected further down.
  EXPECT_EQ(answered(call("pelmo_signin_mint", {{"access", " page-token"}})), ok(true));
  EXPECT_TRUE(program->logs("mint: shared record written"));
  // The start found no record and so asked for no ticket, which makes the mint's request the first
  // one.
  ASSERT_EQ(server_.requests_to("/api/sso/ticket").size(), 1u);
  EXPECT_EQ(server_.requests_to("/api/sso/ticket")[0].header("authorization"),
            "Bearer  page-token");
  ASSERT_EQ(server_.requests_to("/api/sso/client-session").size(), 1u);
  EXPECT_EQ(server_.requests_to("/api/sso/client-session")[0].body,
            R"({"ticket":"ticket-0123456789abcdef"})");
  ASSERT_TRUE(stored());
  EXPECT_EQ(stored()->user_id, "user-9");
  EXPECT_EQ(answered(call("pelmo_signin_state")), ok({{"signed_in", true}}));

  // The first three cases fail at the ticket, by status or by a ticket that is a number, and keep
  // a good session reply. The last has a good ticket but a user id of 65 characters. None may
  // replace the record of user-9.
  const struct {
    const char* name;
    Reply ticket;
    Reply session;
    std::string word;
  } failures[] = {
      {"refused", Reply::json(401, "{}"), Reply::json(200, session), "refused"},
      {"unavailable", Reply::json(502, "{}"), Reply::json(200, session), "unavailable"},
      {"bad reply", Reply::json(200, R"({"ticket":5})"), Reply::json(200, session), "bad-reply"},
      {"user id of 65", Reply::json(200, ticket_reply()),
       Reply::json(200, R"({"user":{"id":")" + std::string(65, 'u') +
                            R"("},"token":"t","refreshToken":"refresh-other-0123456789"})"),
       "no-vault"},
  };
  for (const auto& f : failures) {
    SCOPED_TRACE(f.name);
    server_.route("POST", "/api/sso/ticket", f.ticket);
    server_.route("POST", "/api/sso/client-session", f.session);
    EXPECT_EQ(answered(call("pelmo_signin_mint", {{"access", "page-token"}})), error(f.word));
    EXPECT_TRUE(program->logs("mint: " + f.word));
    EXPECT_EQ(stored()->user_id, "user-9");
  }
  EXPECT_EQ(answered(call("pelmo_signin_mint", {{"access", "   "}})), error("bad-token"));
  EXPECT_TRUE(program->logs("mint: bad-token"));

  // The loop leaves the reply with the overlong user id on this route, so the good session is
  // restored before sharing.
  server_.route("POST", "/api/sso/client-session", Reply::json(200, session));
  EXPECT_EQ(answered(call("pelmo_signin_share", {{"ticket", kTicket}})), ok(true));
  EXPECT_TRUE(program->logs("adopt: shared record written"));
  EXPECT_EQ(answered(call("pelmo_signin_share", {{"ticket", ""}})), error("bad-ticket"));
  EXPECT_TRUE(program->logs("adopt: bad-ticket"));

  {
    LockHolder holder(signin_dir_);
    ASSERT_TRUE(holder.locked());
    EXPECT_EQ(answered(call("pelmo_signin_share", {{"ticket", kTicket}})), error("busy"));
    EXPECT_EQ(answered(call("pelmo_signin_forget")), error("busy"));
    EXPECT_TRUE(program->logs("forget: busy"));
  }

  // Taken just before the forget, because the check afterwards requires a strictly later stamp.
  const std::int64_t stamp_before = signin::read_signed_out_at(signin_dir_);
  EXPECT_EQ(answered(call("pelmo_signin_forget")), ok(true));
  EXPECT_TRUE(program->logs("forget: record removed"));
  const auto logout = server_.requests_to("/api/auth/logout");
  // A count of one also shows that the forget that ended as busy sent no logout. The body is
  // compared as text, so the order of its keys matters.
  ASSERT_EQ(logout.size(), 1u);
  EXPECT_EQ(logout[0].body, R"({"everywhere":true,"refreshToken":"refresh-minted-0123456789"})");
  EXPECT_FALSE(stored());
  EXPECT_GT(signin::read_signed_out_at(signin_dir_), stamp_before);
  EXPECT_EQ(answered(call("pelmo_signin_forget")), ok(false));
  EXPECT_TRUE(program->logs("forget: no record"));

  // Content that does not parse must read as signed out and not surface as an error to the page.
  ASSERT_TRUE(signin::vault_write(signin::vault_new(), "not json"));
  EXPECT_EQ(answered(call("pelmo_signin_state")), ok({{"signed_in", false}}));
}

TEST_F(SigninE2E, ForgetHereDropsTheCookieAndGoesBackToThePanelOnce) {
  ASSERT_TRUE(server_.start());
  auto program = launch();
  ASSERT_TRUE(program->logs("start: own sign-in (no-record)"));
  ASSERT_TRUE(report("loaded", 1).has_value());
  // Stored after the start was logged, so the program opens as no-record but the forget still
  // finds something to remove.
  store_record();
  // The report after the load carried the server's cookie.
  ASSERT_EQ(server_.requests_to("/report").back().header("cookie"), kCookie);

  // Uses give_step() and not call(), because the page is replaced by this command and may never
  // post its answer.
  give_step("pelmo_signin_forget_here", json::object());
  ASSERT_TRUE(program->logs("forget: record removed"));
  ASSERT_TRUE(program->logs("forget: this app clears its cookies now"));
  ASSERT_TRUE(report("loaded", 2).has_value());
  EXPECT_EQ((*report("loaded", 2))["href"], kPanelAddress);
  const auto cookies = panel_cookies();
  ASSERT_EQ(cookies.size(), 2u);
  // The first load set the cookie, so an empty header on the second shows that it was cleared
  // before the page was loaded again.
  EXPECT_EQ(cookies[1], "");
  EXPECT_FALSE(stored());

  // Its own stamp is taken as seen: the watcher, which checks every 1.5 s, leaves the page alone.
  EXPECT_EQ(answered(call("pelmo_signin_state")), ok({{"signed_in", false}}));
  // At one check every 1.5 s, two fall at about 1.5 s and 3 s, so 3.5 s covers both. A reset would
  // add a third panel load.
  std::this_thread::sleep_for(3500ms);
  EXPECT_EQ(panel_cookies().size(), 2u);
}

TEST_F(SigninE2E, SignOutByASecondProcessResetsThePageAndClosingEndsAll) {
  ASSERT_TRUE(server_.start());
  auto program = launch();
  ASSERT_TRUE(program->logs("start: own sign-in (no-record)"));
  ASSERT_TRUE(report("loaded", 1).has_value());
  ASSERT_EQ(server_.requests_to("/report").back().header("cookie"), kCookie);

  // The second process shares the sign-in directory with the running program, and run_process()
  // returns once it has ended. No record was stored, yet the sign-out must succeed and be noticed.
  const auto signout =
      run_process({PELMO_PROGRAM, "--pelmo-signout"}, {{"PELMO_SIGNIN_DIR", signin_dir_.string()}});
  ASSERT_EQ(signout.exit_code, 0) << signout.err;
  ASSERT_TRUE(program->logs(kSignedOutElsewhere));
  ASSERT_TRUE(report("loaded", 2, 10s).has_value());
  EXPECT_EQ((*report("loaded", 2))["href"], kPanelAddress);
  EXPECT_EQ(panel_cookies().back(), "");

  const auto windows = windows_titled("Tirashan", 10s);
  ASSERT_EQ(windows.size(), 1u);
  ASSERT_TRUE(request_close(windows.front()));
  // At once, whatever the watcher is doing.
  EXPECT_EQ(program->exit_code(20s), 0);
}

}  // namespace
}  // namespace pelmo::test

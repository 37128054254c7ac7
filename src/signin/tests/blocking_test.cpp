// The sign-in commands' blocking work with its real parts: the test session's Secret Service, a
// sign-in folder of its own, the fake web application and the shell's runtime.

#include <gtest/gtest.h>
#include <signin/lock.h>
#include <signin/record.h>
#include <signin/store.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

#include "fake_webapp.h"
#include "pelmo/signin_commands.h"
#include "scratch.h"
#include "shell/runtime.h"

namespace pelmo {
namespace {

using namespace std::chrono_literals;
using test::FakeWebApp;
using test::Reply;

// The ticket value comes back in the body that the client posts for the session, which is how the
// mint test sees that it travelled from one call to the next.
constexpr std::string_view kTicket = R"({"ticket":"ticket-0123456789abcdef"})";
constexpr std::string_view kSession =
    R"({"user":{"id":"user-7"},"token":"access-new","refreshToken":"refresh-new-0123456789"})";

// Each test gets its own web application, folder and vault entry, with every route answering well.
// A test that wants a failure replaces a route or stops the server, so the defaults here must stay
// the good path.
class SigninWork : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(app_.start());
    app_.route("POST", "/api/sso/ticket", Reply::json(200, std::string(kTicket)));
    app_.route("POST", "/api/sso/client-session", Reply::json(200, std::string(kSession)));
    app_.route("POST", "/api/auth/logout", Reply::json(200, "{}"));
    // The Secret Service is shared by the whole session, so the entry's name carries the test and
    // the process: ForgetTwice in process 4711 uses "pelmo.test.ForgetTwice.4711". Without both
    // parts, runs side by side would overwrite each other's record.
    store_.vault =
        signin::Vault{std::string("pelmo.test.") +
                          ::testing::UnitTest::GetInstance()->current_test_info()->name() + "." +
                          std::to_string(::getpid()),
                      "shared"};
    store_.client = signin::http_client_new(app_.origin());
    // Kept short because the held-lock test makes three calls that each run into this limit before
    // they answer "busy".
    store_.lock_timeout = 100ms;
  }
  // The vault entry is not part of the temporary folder and would outlive the process. The result
  // is dropped because some tests, such as the one with blank input, store nothing to delete.
  void TearDown() override { (void)signin::vault_delete(store_.vault); }

  // A failed read and an empty vault both come out as nullopt. Tests that expect a record
  // therefore notice either, but nullopt alone does not prove that the vault could be read.
  std::optional<signin::SharedRecord> stored() const {
    return signin::read_shared_record(store_.vault).value_or(std::nullopt);
  }

  // The result and what it logged.
  template <class F>
  std::pair<SigninResult, std::string> logged(F&& work) {
    ::testing::internal::CaptureStderr();
    // The capture redirects the file descriptor itself, so it also catches signin_log, which calls
    // write directly and bypasses the C and C++ streams.
    SigninResult result = work();
    return {result, ::testing::internal::GetCapturedStderr()};
  }

  // Declared before store_, whose initializer takes the path from it. The "signin" folder below it
  // is only named there, not created, and the blank-input test relies on that.
  test::TempDir tmp_;
  FakeWebApp app_;
  signin::SigninStore store_{tmp_.path() / "signin"};
};

TEST_F(SigninWork, MintSendsThePagesTokenAndStoresTheSession) {
  const auto [result, log] = logged([&] { return signin_mint_blocking(store_, "  access 1"); });
  EXPECT_EQ(result, SigninResult(true));
  EXPECT_EQ(log, "[pelmo-signin] mint: shared record written\n");
  const auto ticket = app_.requests_to("/api/sso/ticket");
  ASSERT_EQ(ticket.size(), 1u);
  // Not blank, so sent as the page gave it (HTTP itself drops blanks at the end of a header).
  EXPECT_EQ(ticket[0].header("authorization"), "Bearer   access 1");
  const auto session = app_.requests_to("/api/sso/client-session");
  ASSERT_EQ(session.size(), 1u);
  // This is the ticket out of the first reply, not the token that the page passed in.
  EXPECT_EQ(session[0].body, R"({"ticket":"ticket-0123456789abcdef"})");
  const auto record = stored();
  ASSERT_TRUE(record);
  EXPECT_EQ(record->user_id, "user-7");
  EXPECT_EQ(record->refresh_token, "refresh-new-0123456789");
  // The lock file has to be gone as soon as the work returns, not only when the process ends.
  EXPECT_FALSE(std::filesystem::exists(store_.dir / "device.lock"));
}

TEST_F(SigninWork, FailuresGiveTheirWordAndLeaveTheRecordAlone) {
  const auto old = signin::shared_record_new("user-1", "refresh-old-0123456789");
  // The cases fail further and further along: three on the ticket's status, one on a ticket that
  // is too short, one on a session without a user. In the last the session reply is well formed,
  // but its 65-character user id cannot become a record, which gives "no-vault".
  const struct {
    const char* name;
    std::string_view ticket_path;
    Reply ticket;
    Reply session;
    std::string_view word;
  } cases[] = {
      {"ticket refused", "/api/sso/ticket", Reply::json(401, "{}"), Reply::json(200, ""),
       "refused"},
      {"ticket forbidden", "/api/sso/ticket", Reply::json(403, "{}"), Reply::json(200, ""),
       "refused"},
      {"ticket fails", "/api/sso/ticket", Reply::json(500, "{}"), Reply::json(200, ""),
       "unavailable"},
      {"short ticket", "/api/sso/ticket", Reply::json(200, R"({"ticket":"short"})"),
       Reply::json(200, ""), "bad-reply"},
      {"session without user", "/api/sso/ticket", Reply::json(200, std::string(kTicket)),
       Reply::json(200, R"({"token":"t","refreshToken":"refresh-new-0123456789"})"), "bad-reply"},
      {"user id of 65", "/api/sso/ticket", Reply::json(200, std::string(kTicket)),
       Reply::json(200, R"({"user":{"id":")" + std::string(65, 'u') +
                            R"("},"token":"t","refreshToken":"refresh-new-0123456789"})"),
       "no-vault"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The old record is written anew for each case, so a case that damaged it cannot make the next
    // one fail as well.
    ASSERT_TRUE(signin::vault_write(store_.vault, signin::shared_record_to_json(*old)));
    app_.route("POST", std::string(c.ticket_path), c.ticket);
    app_.route("POST", "/api/sso/client-session", c.session);
    const auto [result, log] = logged([&] { return signin_mint_blocking(store_, "access"); });
    EXPECT_EQ(result, SigninResult(std::unexpected(std::string(c.word))));
    EXPECT_EQ(log, "[pelmo-signin] mint: " + std::string(c.word) + "\n");
    EXPECT_EQ(stored(), old);
  }
  // With nobody listening there is no status at all, and the word is the same as for a 500.
  app_.stop();
  const auto [result, log] = logged([&] { return signin_mint_blocking(store_, "access"); });
  EXPECT_EQ(result, SigninResult(std::unexpected(std::string("unavailable"))));
}

TEST_F(SigninWork, BlankTokenOrTicketAndAHeldLock) {
  const struct {
    const char* name;
    std::function<SigninResult(const signin::SigninStore&)> work;
    std::string log;
  } blanks[] = {
      {"mint", [](const auto& s) { return signin_mint_blocking(s, " \t\u3000"); },
       "mint: bad-token"},
      {"adopt", [](const auto& s) { return signin_adopt_blocking(s, ""); }, "adopt: bad-ticket"},
  };
  for (const auto& c : blanks) {
    const auto [result, log] = logged([&] { return c.work(store_); });
    EXPECT_FALSE(result) << c.name;
    EXPECT_EQ(log, "[pelmo-signin] " + c.log + "\n");
  }
  // Blank input is turned down before anything else happens: no request here, and no sign-in
  // folder below.
  EXPECT_TRUE(app_.requests().empty());
  // No lock was taken for them.
  EXPECT_FALSE(std::filesystem::exists(store_.dir));

  // Holds the device lock until the end of the test, so each of the three calls finds it taken.
  // The folder does not exist yet at this point, so taking the lock has to work without it.
  auto other = signin::lock_device(store_.dir, 0s);
  ASSERT_TRUE(other);
  for (const auto& [area, work] :
       {std::pair<std::string, std::function<SigninResult()>>{
            "mint", [&] { return signin_mint_blocking(store_, "access"); }},
        {"adopt", [&] { return signin_adopt_blocking(store_, "ticket-0123456789abcdef"); }},
        {"forget", [&] { return signin_forget_blocking(store_); }}}) {
    const auto [result, log] = logged(work);
    EXPECT_EQ(result, SigninResult(std::unexpected(std::string("busy")))) << area;
    EXPECT_EQ(log, "[pelmo-signin] " + area + ": busy\n");
  }
  // The lock comes before the network: a busy device must not use up a ticket or log anybody out.
  EXPECT_TRUE(app_.requests().empty());
}

TEST_F(SigninWork, AdoptGoesStraightToTheSession) {
  // The ticket is passed on with its blanks, and its length is not checked: a two-letter ticket
  // from the page goes through, while the server's "short" in the mint cases is a bad reply.
  const auto [result, log] = logged([&] { return signin_adopt_blocking(store_, " tk "); });
  EXPECT_EQ(result, SigninResult(true));
  EXPECT_EQ(log, "[pelmo-signin] adopt: shared record written\n");
  EXPECT_TRUE(app_.requests_to("/api/sso/ticket").empty());
  const auto session = app_.requests_to("/api/sso/client-session");
  ASSERT_EQ(session.size(), 1u);
  EXPECT_EQ(session[0].body, R"({"ticket":" tk "})");
  EXPECT_TRUE(stored());
}

TEST_F(SigninWork, ForgetTwice) {
  ASSERT_TRUE(signin_adopt_blocking(store_, "ticket"));
  const auto first = logged([&] { return signin_forget_blocking(store_); });
  EXPECT_EQ(first.first, SigninResult(true));
  EXPECT_EQ(first.second, "[pelmo-signin] forget: record removed\n");
  const auto second = logged([&] { return signin_forget_blocking(store_); });
  // Nothing to forget is a success with the value false, not an error word.
  EXPECT_EQ(second.first, SigninResult(false));
  EXPECT_EQ(second.second, "[pelmo-signin] forget: no record\n");
  // Only the first run had a record to log out with, so the second must stay off the network.
  EXPECT_EQ(app_.requests_to("/api/auth/logout").size(), 1u);
}

TEST(SigninWorkOnThePool, WorkThatEndsWithoutAResultIsWorker) {
  shell::Runtime runtime;
  const auto answer = [&](std::function<SigninResult()> work) {
    std::promise<SigninResult> done;
    // run_signin_work waits for the pool and belongs in a task, so the test spawns one and blocks
    // its own thread on the promise instead.
    runtime.spawn([&] { done.set_value(run_signin_work(runtime, work)); });
    return done.get_future().get();
  };
  EXPECT_EQ(answer([]() -> SigninResult { throw std::runtime_error("boom"); }),
            SigninResult(std::unexpected(std::string("worker"))));
  // The pool goes on after it.
  EXPECT_EQ(answer([] { return SigninResult(false); }), SigninResult(false));
  // An error that the work itself returns passes through unchanged; "worker" is kept for work that
  // threw.
  EXPECT_EQ(answer([] { return SigninResult(std::unexpected(std::string("busy"))); }),
            SigninResult(std::unexpected(std::string("busy"))));
}

}  // namespace
}  // namespace pelmo

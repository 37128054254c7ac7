// forget_everywhere with its real parts: the test session's Secret Service, a sign-in folder of
// its own and the fake web application.

#include <gtest/gtest.h>
#include <signin/lock.h>
#include <signin/record.h>
#include <signin/store.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "fake_webapp.h"
#include "scratch.h"

namespace signin {
namespace {

using namespace std::chrono_literals;
using pelmo::test::FakeWebApp;
using pelmo::test::Reply;

// Appears unescaped in the logout body that the first test expects, so it must hold no character
// that JSON would escape.
constexpr std::string_view kRefresh = "refresh-token-0123456789";

// Gives each test its own vault entry, sign-in folder and server. The folder is not created here;
// write_stamp or the code under test makes it.
class ForgetEverywhere : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(app_.start());
    app_.route("POST", "/api/auth/logout", Reply::json(200, "{}"));
    // Test name and process id keep tests that run at the same time out of each other's entry.
    store_.vault = Vault{std::string("pelmo.test.") +
                             ::testing::UnitTest::GetInstance()->current_test_info()->name() + "." +
                             std::to_string(::getpid()),
                         "shared"};
    // Needs the server started above, as the client is built from its origin.
    store_.client = http_client_new(app_.origin());
  }
  // The entry lives in the Secret Service, so removing tmp_ would leave it behind. Deleting one
  // that the test has already removed does no harm.
  void TearDown() override { (void)vault_delete(store_.vault); }

  void store_record() {
    const auto record = shared_record_new("user-1", kRefresh);
    ASSERT_TRUE(record);
    ASSERT_TRUE(vault_write(store_.vault, shared_record_to_json(*record)));
  }
  void write_stamp(std::string_view text) {
    std::filesystem::create_directories(store_.dir);
    std::ofstream(store_.dir / "signed-out-at") << text;
  }
  std::int64_t stamp() const { return read_signed_out_at(store_.dir); }
  std::size_t logouts() const { return app_.requests_to("/api/auth/logout").size(); }

  // Must stay above store_, whose initializer calls tmp_.path(); members are built in the order
  // they are declared.
  pelmo::test::TempDir tmp_;
  FakeWebApp app_;
  SigninStore store_{tmp_.path() / "signin"};
};

TEST_F(ForgetEverywhere, RemovesTheRecordEndsTheSessionAndMovesTheStamp) {
  store_record();
  const auto before = now_ms();
  EXPECT_EQ(forget_everywhere(store_), true);
  const auto logout = app_.requests_to("/api/auth/logout");
  ASSERT_EQ(logout.size(), 1u);
  // Compared as text, so the order of the keys and the lack of spaces count too.
  EXPECT_EQ(logout[0].body,
            R"({"everywhere":true,"refreshToken":")" + std::string(kRefresh) + R"("})");
  EXPECT_EQ(vault_read(store_.vault).value(), std::nullopt);
  EXPECT_GE(stamp(), before);
  EXPECT_FALSE(std::filesystem::exists(store_.dir / "device.lock"));
  struct stat st {};
  ASSERT_EQ(::stat(store_.dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700);
}

TEST_F(ForgetEverywhere, TwiceInARow) {
  store_record();
  ASSERT_EQ(forget_everywhere(store_), true);
  const auto first = stamp();
  ASSERT_EQ(forget_everywhere(store_), false);
  // Strictly greater even if both calls fall in the same millisecond: a stamp of 1000 read at time
  // 1000 has to become 1001.
  EXPECT_GT(stamp(), first);
  EXPECT_EQ(logouts(), 1u);
}

TEST_F(ForgetEverywhere, WithoutAValidRecordNothingIsSentButTheStampMoves) {
  // Each text gets further than the one before: not JSON, then JSON with another version, then
  // version 1 with spaces in the token.
  const std::optional<std::string> entries[] = {
      std::nullopt,
      "not json",
      R"({"v":2,"user_id":"u","refresh_token":"0123456789abcdef"})",
      R"({"v":1,"user_id":"u","refresh_token":"bad token !!!!!!"})",
  };
  for (const auto& stored : entries) {
    SCOPED_TRACE(stored.value_or("(no entry)"));
    if (stored) {
      ASSERT_TRUE(vault_write(store_.vault, *stored));
    }
    // Reset on every pass, so a stamp above 5 shows that this pass moved it.
    write_stamp("5\n");
    EXPECT_EQ(forget_everywhere(store_), false);
    EXPECT_EQ(vault_read(store_.vault).value(), std::nullopt);
    EXPECT_GT(stamp(), 5);
  }
  EXPECT_EQ(logouts(), 0u);
}

TEST_F(ForgetEverywhere, UnreachableServerStillSignsOut) {
  store_record();
  app_.stop();
  // True says that a record was there to forget, not that the server heard of it.
  EXPECT_EQ(forget_everywhere(store_), true);
  EXPECT_EQ(vault_read(store_.vault).value(), std::nullopt);
  EXPECT_GT(stamp(), 0);
}

TEST_F(ForgetEverywhere, StampNeverGoesBack) {
  const auto future = now_ms() + 3'600'000;
  write_stamp(std::to_string(future) + "\n");
  // No record is stored, so the result holds false; ASSERT_TRUE on the result checks only that it
  // is not an error.
  ASSERT_TRUE(forget_everywhere(store_));
  // The old stamp is an hour ahead of the clock, so old plus one wins over the current time.
  EXPECT_EQ(stamp(), future + 1);

  // At the top of the range the addition wraps and the current time wins.
  write_stamp("9223372036854775807\n");
  const auto before = now_ms();
  ASSERT_TRUE(forget_everywhere(store_));
  EXPECT_GE(stamp(), before);
  EXPECT_LE(stamp(), now_ms());
}

TEST_F(ForgetEverywhere, BusyWhileAnotherHoldsTheLock) {
  store_record();
  write_stamp("5\n");
  // Held by this same process, so the lock has to exclude a second holder within one process as
  // well.
  auto other = lock_device(store_.dir, 0s);
  ASSERT_TRUE(other);
  store_.lock_timeout = 100ms;
  const auto result = forget_everywhere(store_);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, SigninError::Kind::Busy);
  // Busy must come before any effect: no request, the record and stamp as they were, and the lock
  // file left to its holder.
  EXPECT_EQ(logouts(), 0u);
  EXPECT_TRUE(read_shared_record(store_.vault).value());
  EXPECT_EQ(stamp(), 5);
  EXPECT_TRUE(std::filesystem::exists(other->path()));
}

// As a sibling app makes it under umask 002.
TEST_F(ForgetEverywhere, GroupWritableFolderOfOursIsNarrowedAndUsed) {
  store_record();
  write_stamp("5\n");
  // An explicit chmod, since the mode from create_directories depends on the umask of the test
  // run.
  ASSERT_EQ(::chmod(store_.dir.c_str(), 0775), 0);
  EXPECT_EQ(forget_everywhere(store_), true);
  EXPECT_EQ(read_shared_record(store_.vault).value(), std::nullopt);
  EXPECT_GT(stamp(), 5);
  struct stat st {};
  ASSERT_EQ(::stat(store_.dir.c_str(), &st), 0);
  // The wider mask also covers the setuid, setgid and sticky bits, which 0777 would let through.
  EXPECT_EQ(st.st_mode & 07777, 0700u);
}

TEST(SigninErrorWords, EachKindAndEachApiFailureHasItsWord) {
  using Kind = SigninError::Kind;
  // Only Other takes its word from the text, even an empty one; the remaining kinds have a fixed
  // word whatever the text says.
  const struct {
    SigninError error;
    std::string_view word;
  } kinds[] = {
      {{Kind::Busy, "ignored"}, "busy"},
      {{Kind::Refused, {}}, "refused"},
      {{Kind::NoVault, "the store's own text"}, "no-vault"},
      {{Kind::Other, "bad-token"}, "bad-token"},
      {{Kind::Other, ""}, ""},
  };
  for (const auto& c : kinds) EXPECT_EQ(signin_error_word(c.error), c.word);

  // Unavailable and BadReply share the kind Other, so only the text that signin_error_of puts in
  // the error tells them apart.
  const struct {
    NetError net;
    Kind kind;
    std::string_view word;
  } net[] = {
      {NetError::Refused, Kind::Refused, "refused"},
      {NetError::Unavailable, Kind::Other, "unavailable"},
      {NetError::BadReply, Kind::Other, "bad-reply"},
  };
  for (const auto& c : net) {
    const SigninError error = signin_error_of(c.net);
    EXPECT_EQ(error.kind, c.kind);
    EXPECT_EQ(signin_error_word(error), c.word);
  }
}

}  // namespace
}  // namespace signin

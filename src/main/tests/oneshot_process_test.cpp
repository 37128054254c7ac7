// The built program's one-shot modes, run as a real process against the test session's Secret
// Service and the fake web application on the test build's API origin.

#include <gtest/gtest.h>
#include <pelmo/settings.h>
#include <signin/lock.h>
#include <signin/record.h>
#include <signin/vault.h>

#include <charconv>

#include "child_process.h"
#include "fake_webapp.h"
#include "scratch.h"

namespace {

using namespace std::chrono_literals;
using pelmo::test::EnvChanges;
using pelmo::test::FakeWebApp;
using pelmo::test::ProcessResult;
using pelmo::test::Reply;

constexpr std::string_view kRefresh = "process-refresh-0123456789";

int api_port() {
  const std::string_view origin = pelmo::settings::kApiOrigin;
  int port = 0;
  const auto digits = origin.substr(origin.rfind(':') + 1);
  std::from_chars(digits.data(), digits.data() + digits.size(), port);
  return port;
}

class OneshotProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pelmo::settings::kApiOrigin.starts_with("https://localhost:"))
        << "needs the test build";
    ASSERT_TRUE(app_.start()) << "port " << api_port() << " is taken";
    app_.route("POST", "/api/auth/logout", Reply::json(200, "{}"));
  }
  void TearDown() override { (void)signin::vault_delete(signin::vault_new()); }

  ProcessResult run(std::vector<std::string> args, EnvChanges env = {}) {
    args.insert(args.begin(), PELMO_PROGRAM);
    env["PELMO_SIGNIN_DIR"] = dir().string();
    return pelmo::test::run_process(args, env);
  }

  void store_record() {
    const auto record = signin::shared_record_new("user-1", kRefresh);
    ASSERT_TRUE(record);
    ASSERT_TRUE(signin::vault_write(signin::vault_new(), signin::shared_record_to_json(*record)));
  }

  std::filesystem::path dir() const { return tmp_.path() / "signin"; }

  pelmo::test::TempDir tmp_;
  FakeWebApp app_{{.port = api_port(),
                   .cert_file = std::string(pelmo::settings::kTestTrustCert),
                   .key_file = PELMO_TEST_TRUST_KEY}};
};

TEST_F(OneshotProcess, StateThenSignOutTwice) {
  store_record();
  auto result = run({"--pelmo-signin-state"});
  EXPECT_EQ(result.out, "shared sign-in: signed in\n");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exit_code, 0);

  result = run({std::string(pelmo::settings::kApiOrigin) + "/app/x", "--pelmo-signout"});
  EXPECT_EQ(result.out, "shared sign-in: signed out (record removed)\n");
  EXPECT_EQ(result.exit_code, 0);
  const auto logout = app_.requests_to("/api/auth/logout");
  ASSERT_EQ(logout.size(), 1u);
  EXPECT_EQ(logout[0].body,
            R"({"everywhere":true,"refreshToken":")" + std::string(kRefresh) + R"("})");
  const auto first_stamp = signin::read_signed_out_at(dir());
  EXPECT_GT(first_stamp, 0);

  result = run({"--pelmo-signout"});
  EXPECT_EQ(result.out, "shared sign-in: signed out (no record)\n");
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(app_.requests_to("/api/auth/logout").size(), 1u);
  EXPECT_GT(signin::read_signed_out_at(dir()), first_stamp);

  result = run({"--pelmo-signin-state"});
  EXPECT_EQ(result.out, "shared sign-in: signed out\n");
  EXPECT_EQ(result.exit_code, 0);
}

TEST_F(OneshotProcess, BothOptionsOnlyReportTheState) {
  store_record();
  for (const auto& args : {std::vector<std::string>{"--pelmo-signout", "--pelmo-signin-state"},
                           std::vector<std::string>{"--pelmo-signin-state", "--pelmo-signout"}}) {
    const auto result = run(args);
    EXPECT_EQ(result.out, "shared sign-in: signed in\n");
    EXPECT_EQ(result.exit_code, 0);
  }
  EXPECT_TRUE(app_.requests().empty());
  EXPECT_EQ(signin::read_signed_out_at(dir()), 0);
}

TEST_F(OneshotProcess, WithoutASecretService) {
  store_record();
  const EnvChanges no_bus = {
      {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (tmp_.path() / "no-bus").string()}};
  auto result = run({"--pelmo-signout"}, no_bus);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "shared sign-in: sign-out failed (no-vault)\n");
  EXPECT_EQ(result.exit_code, 2);
  // The lock is released and the other apps are told nothing.
  EXPECT_FALSE(std::filesystem::exists(dir() / "device.lock"));
  EXPECT_EQ(signin::read_signed_out_at(dir()), 0);

  result = run({"--pelmo-signin-state"}, no_bus);
  EXPECT_EQ(result.out, "shared sign-in: signed out\n");
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_TRUE(app_.requests().empty());
}

TEST_F(OneshotProcess, SignOutWhileAnotherHoldsTheLock) {
  store_record();
  auto held = signin::lock_device(dir(), 0s);
  ASSERT_TRUE(held);
  const auto result = run({"--pelmo-signout"});
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "shared sign-in: sign-out failed (busy)\n");
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_TRUE(signin::read_shared_record(signin::vault_new()).value());
}

}  // namespace

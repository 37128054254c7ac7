// Against the Secret Service of the test session (tests/support/test-session).

#include <gtest/gtest.h>
#include <signin/record.h>
#include <signin/vault.h>
#include <unistd.h>

namespace signin {
namespace {

// A service name of its own per test, so that parallel tests never share an entry.
Vault test_vault() {
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  return Vault{std::string("pelmo.test.") + test->name() + "." + std::to_string(::getpid()),
               "shared"};
}

TEST(Vault, WritesReadsAndDeletesTheEntry) {
  const Vault vault = test_vault();
  ASSERT_EQ(vault_read(vault).value(), std::nullopt);

  ASSERT_TRUE(vault_write(vault, "first"));
  ASSERT_TRUE(vault_write(vault, R"({"v":1})"));
  EXPECT_EQ(vault_read(vault).value(), std::optional<std::string>(R"({"v":1})"));
  // Another account of the same service is another entry.
  EXPECT_EQ(vault_read(Vault{vault.service, "other"}).value(), std::nullopt);

  EXPECT_TRUE(vault_delete(vault));
  EXPECT_EQ(vault_read(vault).value(), std::nullopt);
  // Nothing left to delete still counts as deleted.
  EXPECT_TRUE(vault_delete(vault));
}

TEST(Vault, ReadsTheSharedRecord) {
  const Vault vault = test_vault();
  EXPECT_EQ(read_shared_record(vault).value(), std::nullopt);

  const auto record = shared_record_new("user-1", "refresh.token/0123456789=");
  ASSERT_TRUE(record);
  ASSERT_TRUE(vault_write(vault, shared_record_to_json(*record)));
  EXPECT_EQ(read_shared_record(vault).value(), record);

  // A damaged or foreign entry reads as no record, not as a failure.
  ASSERT_TRUE(
      vault_write(vault, R"({"v":2,"user_id":"user-1","refresh_token":"0123456789abcdef"})"));
  EXPECT_EQ(read_shared_record(vault).value(), std::nullopt);
  ASSERT_TRUE(vault_write(vault, "not json"));
  EXPECT_EQ(read_shared_record(vault).value(), std::nullopt);
  EXPECT_TRUE(vault_delete(vault));
}

}  // namespace
}  // namespace signin

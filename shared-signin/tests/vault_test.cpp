// Against the Secret Service of the test session (tests/support/test-session).

#include <gtest/gtest.h>
#include <signin/record.h>
#include <signin/vault.h>
#include <unistd.h>

#include <sstream>
#include <vector>

#include "child_process.h"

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

// Stores an item of the entry as a sibling app or a tool may: with secret-tool, under the schema
// named in `extra` (none when empty).
void store_with_secret_tool(const Vault& vault, const std::string& text,
                            const std::vector<std::string>& extra = {}) {
  std::vector<std::string> argv = {
      "sh",      "-c",         "printf %s \"$0\" | secret-tool store --label=old \"$@\"",
      text,      "service",    vault.service,
      "account", vault.account};
  argv.insert(argv.end(), extra.begin(), extra.end());
  const auto stored = pelmo::test::run_process(argv);
  ASSERT_EQ(stored.exit_code, 0) << stored.err;
}

// The secrets of every item of the entry, whatever its schema, as secret-tool finds them.
std::vector<std::string> secrets_of_items(const Vault& vault) {
  const auto found = pelmo::test::run_process(
      {"secret-tool", "search", "--all", "service", vault.service, "account", vault.account});
  std::vector<std::string> secrets;
  std::istringstream lines(found.out);
  constexpr std::string_view kSecret = "secret = ";
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with(kSecret)) secrets.push_back(line.substr(kSecret.size()));
  }
  return secrets;
}

TEST(Vault, WriteLeavesOneItemWhateverSchemaTheOldOnesHad) {
  const struct {
    const char* name;
    bool ours_first;
    std::vector<std::string> foreign_schema;
  } cases[] = {
      {"stored without a schema", false, {}},
      {"stored under another schema", false, {"xdg:schema", "org.example.Other"}},
      {"beside an item of ours", true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Vault vault{test_vault().service + "." + std::to_string(&c - cases), "shared"};
    if (c.ours_first) {
      ASSERT_TRUE(vault_write(vault, "ours"));
    }
    store_with_secret_tool(vault, "foreign", c.foreign_schema);

    ASSERT_TRUE(vault_write(vault, "new"));
    EXPECT_EQ(secrets_of_items(vault), std::vector<std::string>{"new"});
    EXPECT_EQ(vault_read(vault).value(), std::optional<std::string>("new"));
    ASSERT_TRUE(vault_write(vault, "newer"));
    EXPECT_EQ(secrets_of_items(vault), std::vector<std::string>{"newer"});

    EXPECT_TRUE(vault_delete(vault));
    EXPECT_EQ(secrets_of_items(vault), std::vector<std::string>{});
  }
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

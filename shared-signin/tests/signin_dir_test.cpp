#include <gtest/gtest.h>
#include <signin/lock.h>

#include "scratch.h"

namespace signin {
namespace {

using pelmo::test::ScopedEnv;

TEST(SigninDir, FollowsTheEnvironment) {
  struct Case {
    std::optional<std::string> signin_dir, runtime_dir, home;
    std::string expected;  // "{tmp}" stands for the temporary folder
  };
  const Case cases[] = {
      // Taken as is: no name appended, nothing trimmed.
      {"/somewhere/else ", "/run/user/1", "abc", "/somewhere/else "},
      {"relative", std::nullopt, std::nullopt, "relative"},
      // An empty value counts as unset.
      {"", "/run/user/1", std::nullopt, "/run/user/1/pelmo-signin-84222325"},
      {std::nullopt, "/run/user/1", "abc", "/run/user/1/pelmo-signin-0541574b"},
      {std::nullopt, "", "abc", "{tmp}/pelmo-signin-0541574b"},
      {std::nullopt, std::nullopt, "", "{tmp}/pelmo-signin-84222325"},
      {std::nullopt, std::nullopt, std::nullopt, "{tmp}/pelmo-signin-84222325"},
      // Low 32 bits of the published 64-bit FNV-1a values of "a" and "foobar".
      {std::nullopt, "/r", "a", "/r/pelmo-signin-8601ec8c"},
      {std::nullopt, "/r", "foobar", "/r/pelmo-signin-f73967e8"},
      // A HOME that is not UTF-8 hashes like an unset one.
      {std::nullopt, "/r", "/home/\xFF", "/r/pelmo-signin-84222325"},
  };
  const pelmo::test::TempDir tmp;
  const ScopedEnv tmpdir("TMPDIR", tmp.path().string());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    const ScopedEnv signin("PELMO_SIGNIN_DIR", c.signin_dir);
    const ScopedEnv runtime("XDG_RUNTIME_DIR", c.runtime_dir);
    const ScopedEnv home("HOME", c.home);
    std::string expected = c.expected;
    if (expected.starts_with("{tmp}")) expected.replace(0, 5, tmp.path().string());
    EXPECT_EQ(signin_dir(), std::filesystem::path(expected));
  }
}

}  // namespace
}  // namespace signin

/*
 * Exercises the permission check from its smallest part up: glob_match on plain text,
 * RemoteOriginPattern on addresses, then CapabilityTable::allows on a command, an address and a
 * label together. The two parameterized tests take their rows from value tables, and sample_table
 * builds the grants that the Acl rows are judged against. A call passes when its command is listed
 * and a grant fits both the origin and the window or web view label. The remaining tests cover how
 * patterns are parsed, how manifests are looked up and how local addresses are formed.
 */
#include "shell/capability.h"

#include <gtest/gtest.h>

namespace shell {
namespace {

struct GlobCase {
  const char* pattern;
  const char* text;
  bool matches;
};

class Glob : public testing::TestWithParam<GlobCase> {};

// The match is anchored at both ends and case counts: "main" refuses "main2", "mai" and "Main".
TEST_P(Glob, MatchesWholeText) {
  const GlobCase& c = GetParam();
  EXPECT_EQ(glob_match(c.pattern, c.text), c.matches) << c.pattern << " vs " << c.text;
}

// A star may stand for nothing, so "pelmo-battle-*" takes "pelmo-battle-" but not "pelmo-battle",
// which lacks the last dash. The text around a star stays literal: "*.d" needs the dot and refuses
// both "d" and "evild".
INSTANTIATE_TEST_SUITE_P(
    Table, Glob,
    testing::Values(GlobCase{"main", "main", true}, GlobCase{"main", "main2", false},
                    GlobCase{"main", "mai", false}, GlobCase{"main", "Main", false},
                    GlobCase{"pelmo-battle-*", "pelmo-battle-7", true},
                    GlobCase{"pelmo-battle-*", "pelmo-battle-", true},
                    GlobCase{"pelmo-battle-*", "pelmo-battle", false},
                    GlobCase{"pelmo-battle-*", "xpelmo-battle-7", false},
                    GlobCase{"*.d", "a.b.d", true}, GlobCase{"*.d", "d", false},
                    GlobCase{"*.d", "evild", false}, GlobCase{"a*b*c", "aXbYbZc", true},
                    GlobCase{"a*b*c", "aXbYbZ", false}, GlobCase{"**", "", true},
                    GlobCase{"*", "", true}, GlobCase{"", "", true}, GlobCase{"", "x", false}));

// The pattern must parse, because the result is dereferenced after a check that does not stop the
// function. The web view list stays empty, so such a grant is decided by the window patterns.
CommandGrant remote(const char* pattern, std::vector<std::string> windows) {
  auto parsed = RemoteOriginPattern::parse(pattern);
  EXPECT_TRUE(parsed) << pattern;
  return CommandGrant{*parsed, std::move(windows), {}, std::nullopt};
}

// A small table shaped like the product's: every command granted to the local frontend, two
// named hosts and any https subdomain of the maker's domain, in three window patterns.
CapabilityTable sample_table() {
  const std::vector<std::string> windows = {"main", "pelmo-battle-*", "private-*"};
  std::vector<CommandGrant> grants = {
      CommandGrant{LocalOrigin{}, windows, {}, std::nullopt},
      remote("https://app.pelmo.example", windows),
      remote("https://localhost:47321", windows),
      remote("https://*.pelmo.example", windows),
  };
  CapabilityTable::Grants allowed;
  allowed["pelmo_window_ctl"] = grants;
  allowed["plugin:window|inner_size"] = grants;
  // With no window patterns and one web view pattern, this entry is reached through the web view
  // label alone: "view-1" passes and "main" does not.
  allowed["only_in_view"] = {CommandGrant{LocalOrigin{}, {}, {"view-*"}, std::nullopt}};
  return CapabilityTable({}, std::move(allowed));
}

struct AclCase {
  const char* command;
  const char* url;
  const char* window;
  bool allowed;
};

class Acl : public testing::TestWithParam<AclCase> {};

TEST_P(Acl, DecidesByOriginAndWindow) {
  // Built on the first row and shared by the later ones; being const, it cannot carry anything
  // from one row to the next.
  static const CapabilityTable table = sample_table();
  const AclCase& c = GetParam();
  // The label is passed twice, as window and as web view, so a row can meet either list of
  // patterns.
  EXPECT_EQ(table.allows(c.command, {c.url, c.window, c.window}), c.allowed)
      << c.command << " from " << c.url << " in " << c.window;
}

INSTANTIATE_TEST_SUITE_P(
    Table, Acl,
    testing::Values(
        // local frontend
        AclCase{"pelmo_window_ctl", "shell://localhost/index.html", "main", true},
        AclCase{"pelmo_window_ctl", "shell://other/index.html", "main", false},
        AclCase{"pelmo_window_ctl", "shell://localhost:1/index.html", "main", false},
        // each remote pattern, any path, query and fragment
        AclCase{"pelmo_window_ctl", "https://app.pelmo.example/", "main", true},
        AclCase{"pelmo_window_ctl", "https://app.pelmo.example/deep/page?x=1#f", "main", true},
        AclCase{"pelmo_window_ctl", "https://APP.pelmo.example/x", "main", true},
        AclCase{"pelmo_window_ctl", "https://localhost:47321/panel", "main", true},
        AclCase{"pelmo_window_ctl", "https://games.pelmo.example/x", "main", true},
        AclCase{"pelmo_window_ctl", "https://a.b.pelmo.example/", "main", true},
        // as the web view reports pages whose query or fragment strict RFC 3986 forbids
        AclCase{"pelmo_window_ctl", "https://app.pelmo.example/app/b?step=2&a[]=1", "main", true},
        AclCase{"pelmo_window_ctl", "https://localhost:47321/p?d=50%#x|y", "main", true},
        AclCase{"pelmo_window_ctl", "https://games.pelmo.example/p?q={x}^`#a\\b", "main", true},
        AclCase{"pelmo_window_ctl", "https://app.pelmo.example:8443/p?a[]=1", "main", false},
        AclCase{"pelmo_window_ctl", "https://pelmo.example.evil.example/?a[]=1", "main", false},
        // bare domain and look-alikes
        AclCase{"pelmo_window_ctl", "https://pelmo.example/", "main", false},
        AclCase{"pelmo_window_ctl", "https://evilpelmo.example/", "main", false},
        AclCase{"pelmo_window_ctl", "https://pelmo.example.evil.example/", "main", false},
        AclCase{"pelmo_window_ctl", "https://app.pelmo.example@evil.example/", "main", false},
        // scheme and port
        AclCase{"pelmo_window_ctl", "http://app.pelmo.example/", "main", false},
        AclCase{"pelmo_window_ctl", "http://games.pelmo.example/", "main", false},
        AclCase{"pelmo_window_ctl", "https://app.pelmo.example:8443/", "main", false},
        AclCase{"pelmo_window_ctl", "https://app.pelmo.example:443/", "main", true},
        AclCase{"pelmo_window_ctl", "https://localhost/panel", "main", false},
        AclCase{"pelmo_window_ctl", "https://localhost:47322/panel", "main", false},
        // window globs
        AclCase{"pelmo_window_ctl", "https://app.pelmo.example/", "pelmo-battle-7", true},
        AclCase{"pelmo_window_ctl", "https://games.pelmo.example/", "private-x", true},
        AclCase{"pelmo_window_ctl", "https://app.pelmo.example/", "pelmo-game", false},
        AclCase{"pelmo_window_ctl", "https://app.pelmo.example/", "main2", false},
        AclCase{"pelmo_window_ctl", "shell://localhost/index.html", "pelmo-game", false},
        // web view patterns count as well as window patterns
        AclCase{"only_in_view", "shell://localhost/index.html", "view-1", true},
        AclCase{"only_in_view", "shell://localhost/index.html", "main", false},
        // unknown commands, core commands outside the table, junk addresses
        AclCase{"pelmo_unknown", "https://app.pelmo.example/", "main", false},
        AclCase{"plugin:window|close", "https://app.pelmo.example/", "main", false},
        AclCase{"plugin:window|inner_size", "https://app.pelmo.example/", "main", true},
        AclCase{"pelmo_window_ctl", "", "main", false},
        AclCase{"pelmo_window_ctl", "about:blank", "main", false}));

// A lone "/" counts as no path given and becomes a star, just like the absent query and fragment.
TEST(RemoteOriginPattern, EmptyPartsMatchAnything) {
  auto pattern = RemoteOriginPattern::parse("https://app.pelmo.example/");
  ASSERT_TRUE(pattern);
  EXPECT_EQ(pattern->path(), "*");
  EXPECT_EQ(pattern->query(), "*");
  EXPECT_EQ(pattern->fragment(), "*");
  // A missing port is kept empty instead of becoming a star; the Acl rows rely on this to refuse
  // port 8443.
  EXPECT_EQ(pattern->port(), "");
  EXPECT_EQ(pattern->source(), "https://app.pelmo.example/");
}

TEST(RemoteOriginPattern, GivenPathIsKept) {
  auto pattern = RemoteOriginPattern::parse("https://h/panel/*");
  ASSERT_TRUE(pattern);
  EXPECT_TRUE(pattern->matches(*Url::parse("https://h/panel/x")));
  EXPECT_FALSE(pattern->matches(*Url::parse("https://h/other")));
}

TEST(RemoteOriginPattern, RefusesNonAddresses) {
  EXPECT_FALSE(RemoteOriginPattern::parse("not a pattern"));
  // A well-formed address can still be refused as a pattern: this one has a scheme but names no
  // host.
  EXPECT_FALSE(RemoteOriginPattern::parse("about:blank"));
}

TEST(CapabilityTable, LooksUpManifestsByKeyAndIdentifier) {
  PermissionManifest manifest;
  manifest.permissions["allow-x"] = Permission{"allow-x", std::nullopt, {"x"}, {}, {}, {}, {}};
  // The default set lives in its own field, outside permission_sets, yet permission_set must find
  // it under the identifier "default".
  manifest.default_set = PermissionSet{"default", "d", {"allow-x"}};
  manifest.permission_sets["extra"] = PermissionSet{"extra", "e", {}};
  // The grants are left empty, since looking up a manifest does not depend on any command being
  // allowed.
  CapabilityTable table({{"core:x", manifest}}, {});
  ASSERT_NE(table.permission("core:x", "allow-x"), nullptr);
  EXPECT_EQ(table.permission("core:x", "allow-x")->commands_allow, std::vector<std::string>{"x"});
  EXPECT_EQ(table.permission("core:x", "deny-x"), nullptr);
  // An unknown manifest key gives null just as an unknown permission does, so callers have one
  // case to test for.
  EXPECT_EQ(table.permission("core:y", "allow-x"), nullptr);
  ASSERT_NE(table.permission_set("core:x", "default"), nullptr);
  EXPECT_EQ(table.permission_set("core:x", "default")->description, "d");
  ASSERT_NE(table.permission_set("core:x", "extra"), nullptr);
}

TEST(LocalOrigin, UrlOfAnAppPage) {
  EXPECT_EQ(local_url("index.html"), "shell://localhost/index.html");
  EXPECT_EQ(local_url("/index.html"), "shell://localhost/index.html");
  // Ties the two functions together: an address made by local_url must be recognized by
  // is_local_origin, or app pages would lose the grants given to LocalOrigin.
  EXPECT_TRUE(is_local_origin(*Url::parse(local_url("index.html"))));
}

}  // namespace
}  // namespace shell

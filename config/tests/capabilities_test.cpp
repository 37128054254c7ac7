#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "pelmo/config.h"
#include "shell/capability.h"
#include "shell/core_features.h"

namespace {

using shell::CallOrigin;
using shell::CapabilityTable;

// Hosts of our own choosing, so the decisions do not hang on the build settings.
constexpr std::string_view kPanel = "app.maker.test";
constexpr std::string_view kSecond = "www.maker.test";
constexpr std::string_view kDomain = "maker.test";

CallOrigin at(std::string url, std::string window, std::string webview = "") {
  return {std::move(url), std::move(window), std::move(webview)};
}

const CapabilityTable& table() {
  static const CapabilityTable built = pelmo::build_capability_table(kPanel, kSecond, kDomain);
  return built;
}

// The core commands a page may call, written out independently of the shell's feature lists.
const std::map<std::string, std::vector<std::string>>& granted_core() {
  static const std::map<std::string, std::vector<std::string>> commands{
      {"app",
       {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
        "supports_multiple_windows", "version", std::string(shell::kShellVersionCommand)}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}},
      {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
      {"menu",
       {"append",
        "create_default",
        "get",
        "insert",
        "is_checked",
        "is_enabled",
        "items",
        "new",
        "popup",
        "prepend",
        "remove",
        "remove_at",
        "set_accelerator",
        "set_as_app_menu",
        "set_as_help_menu_for_nsapp",
        "set_as_window_menu",
        "set_as_windows_menu_for_nsapp",
        "set_checked",
        "set_enabled",
        "set_icon",
        "set_text",
        "text"}},
      {"path",
       {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
        "resolve_directory"}},
      {"resources", {"close"}},
      {"tray",
       {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
        "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path",
        "set_title", "set_tooltip", "set_visible"}},
      {"webview",
       {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
      {"window",
       {"activity_name",      "available_monitors", "current_monitor", "cursor_position",
        "get_all_windows",    "inner_position",     "inner_size",      "internal_toggle_maximize",
        "is_always_on_top",   "is_closable",        "is_decorated",    "is_enabled",
        "is_focused",         "is_fullscreen",      "is_maximizable",  "is_maximized",
        "is_minimizable",     "is_minimized",       "is_resizable",    "is_visible",
        "monitor_from_point", "outer_position",     "outer_size",      "primary_monitor",
        "scale_factor",       "scene_identifier",   "theme",           "title"}},
  };
  return commands;
}

std::set<std::string> expected_keys() {
  std::set<std::string> keys(pelmo::kOwnCommands.begin(), pelmo::kOwnCommands.end());
  for (const auto& [feature, commands] : granted_core()) {
    for (const std::string& command : commands)
      keys.insert(shell::core_command_key(feature, command));
  }
  return keys;
}

std::set<std::string> resolved_keys(const CapabilityTable& t) {
  std::set<std::string> keys;
  for (const auto& [key, grants] : t.allowed_commands()) keys.insert(key);
  return keys;
}

TEST(PermissionManifests, CountsPerManifestAndInAll) {
  const std::map<std::string, std::size_t> expected{
      {std::string(pelmo::kOwnManifestKey), 40},
      {"core", 0},
      {"core:app", 30},
      {"core:event", 8},
      {"core:image", 10},
      {"core:menu", 44},
      {"core:path", 16},
      {"core:resources", 2},
      {"core:tray", 24},
      {"core:webview", 36},
      {"core:window", 156},
  };
  std::map<std::string, std::size_t> actual;
  std::size_t total = 0;
  for (const auto& [key, manifest] : table().manifests()) {
    actual[key] = manifest.permissions.size();
    total += manifest.permissions.size();
  }
  EXPECT_EQ(actual, expected);
  EXPECT_EQ(total, 366u);
}

TEST(PermissionManifests, OwnManifestHasAnAllowAndADenyPerCommandAndNothingElse) {
  const shell::PermissionManifest* own = table().manifest(pelmo::kOwnManifestKey);
  ASSERT_NE(own, nullptr);
  EXPECT_FALSE(own->default_set);
  EXPECT_TRUE(own->permission_sets.empty());
  EXPECT_FALSE(own->global_scope_schema);

  for (std::string_view command : pelmo::kOwnCommands) {
    SCOPED_TRACE(std::string(command));
    for (bool allow : {true, false}) {
      std::string id = allow ? pelmo::allow_permission(command) : pelmo::deny_permission(command);
      const shell::Permission* permission = table().permission(pelmo::kOwnManifestKey, id);
      ASSERT_NE(permission, nullptr) << id;
      EXPECT_EQ(permission->identifier, id);
      EXPECT_FALSE(permission->description);
      const std::vector<std::string> one{std::string(command)};
      EXPECT_EQ(permission->commands_allow, allow ? one : std::vector<std::string>{});
      EXPECT_EQ(permission->commands_deny, allow ? std::vector<std::string>{} : one);
      EXPECT_FALSE(permission->scope_allow);
      EXPECT_FALSE(permission->scope_deny);
      EXPECT_FALSE(permission->platforms);
    }
  }
}

TEST(PermissionManifests, OwnCommandsAreInKeyOrderWithoutRepeats) {
  EXPECT_TRUE(std::ranges::is_sorted(pelmo::kOwnCommands));
  EXPECT_EQ(std::set(pelmo::kOwnCommands.begin(), pelmo::kOwnCommands.end()).size(), 20u);
}

TEST(PermissionManifests, PermissionNamesTurnEveryUnderscoreIntoADash) {
  const struct {
    std::string_view command, allow, deny;
  } cases[] = {
      {"pelmo_window_ctl", "allow-pelmo-window-ctl", "deny-pelmo-window-ctl"},
      {"pelmo_signin_forget_here", "allow-pelmo-signin-forget-here",
       "deny-pelmo-signin-forget-here"},
      {"tts_stop", "allow-tts-stop", "deny-tts-stop"},
      {"close", "allow-close", "deny-close"},
      {"set_as_windows_menu_for_nsapp", "allow-set-as-windows-menu-for-nsapp",
       "deny-set-as-windows-menu-for-nsapp"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pelmo::allow_permission(c.command), c.allow);
    EXPECT_EQ(pelmo::deny_permission(c.command), c.deny);
  }
}

TEST(PermissionManifests, UmbrellaDefaultSetListsTheNineFeatureSetsInOrder) {
  const shell::PermissionManifest* core = table().manifest("core");
  ASSERT_NE(core, nullptr);
  ASSERT_TRUE(core->default_set);
  EXPECT_EQ(core->default_set->identifier, "default");
  EXPECT_EQ(core->default_set->permissions,
            (std::vector<std::string>{
                "core:path:default", "core:event:default", "core:window:default",
                "core:webview:default", "core:app:default", "core:image:default",
                "core:resources:default", "core:menu:default", "core:tray:default"}));
  const shell::PermissionSet* found = table().permission_set("core", "default");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->permissions, core->default_set->permissions);
}

TEST(PermissionManifests, FeatureDefaultSetsAllowExactlyTheGrantedCommands) {
  for (const auto& [feature, commands] : granted_core()) {
    SCOPED_TRACE(feature);
    const std::string key = "core:" + feature;
    const shell::PermissionManifest* manifest = table().manifest(key);
    ASSERT_NE(manifest, nullptr);
    ASSERT_TRUE(manifest->default_set);
    EXPECT_EQ(manifest->default_set->identifier, "default");

    std::set<std::string> allowed;
    for (const std::string& id : manifest->default_set->permissions) {
      const shell::Permission* permission = table().permission(key, id);
      ASSERT_NE(permission, nullptr) << id;
      EXPECT_TRUE(permission->commands_deny.empty()) << id;
      allowed.insert(permission->commands_allow.begin(), permission->commands_allow.end());
    }
    EXPECT_EQ(allowed, std::set<std::string>(commands.begin(), commands.end()));
    EXPECT_EQ(manifest->default_set->permissions.size(), commands.size());
  }
}

TEST(PermissionManifests, LookupOfWhatIsNotThereFindsNothing) {
  EXPECT_EQ(table().manifest("core:fs"), nullptr);
  EXPECT_EQ(table().permission("core:window", "allow-pelmo-window-ctl"), nullptr);
  EXPECT_EQ(table().permission(pelmo::kOwnManifestKey, "allow-pelmo_window_ctl"), nullptr);
  EXPECT_EQ(table().permission_set(pelmo::kOwnManifestKey, "default"), nullptr);
  const shell::Permission* close = table().permission("core:window", "allow-close");
  ASSERT_NE(close, nullptr);
  EXPECT_EQ(close->commands_allow, std::vector<std::string>{"close"});
}

TEST(ResolvedGrants, ExactlyTheOwnAndTheDefaultCoreCommands) {
  EXPECT_EQ(table().allowed_commands().size(), 112u);
  EXPECT_EQ(resolved_keys(table()), expected_keys());
}

TEST(ResolvedGrants, EveryCommandCarriesTheSameFourGrantsInOrder) {
  const std::vector<std::string> windows{"main", "pelmo-battle-*", "private-*"};
  const std::string remotes[] = {"https://app.maker.test", "https://www.maker.test",
                                 "https://*.maker.test"};
  for (const auto& [key, grants] : table().allowed_commands()) {
    SCOPED_TRACE(key);
    ASSERT_EQ(grants.size(), 4u);
    EXPECT_TRUE(std::holds_alternative<shell::LocalOrigin>(grants[0].origin));
    for (int i = 1; i < 4; ++i) {
      const auto* remote = std::get_if<shell::RemoteOriginPattern>(&grants[i].origin);
      ASSERT_NE(remote, nullptr);
      EXPECT_EQ(remote->source(), remotes[i - 1]);
    }
    for (const shell::CommandGrant& grant : grants) {
      EXPECT_EQ(grant.windows, windows);
      EXPECT_TRUE(grant.webviews.empty());
      EXPECT_FALSE(grant.scope_id);
    }
  }
}

// Every one of the 112 commands, asked from one page: all allowed or all refused.
enum class Expect { All, None };

void expect_all_or_none(const CapabilityTable& t, const CallOrigin& caller, Expect expect) {
  std::vector<std::string> wrong;
  for (const std::string& key : expected_keys()) {
    if (t.allows(key, caller) != (expect == Expect::All)) wrong.push_back(key);
  }
  EXPECT_TRUE(wrong.empty()) << caller.url << " in \"" << caller.window_label
                             << "\": " << wrong.size() << " wrong, first " << wrong.front();
}

TEST(Decisions, WhoMayCallTheGrantedCommands) {
  const struct {
    std::string url, window;
    Expect expect;
    std::string webview = "";
  } cases[] = {
      // The panel host, whatever the page.
      {"https://app.maker.test/app/brisko?standalone=1&sv=1.0.0.7", "main", Expect::All},
      {"https://app.maker.test", "main", Expect::All},
      {"https://app.maker.test/", "main", Expect::All},
      {"https://APP.maker.test/a/b/c.html#top", "main", Expect::All},
      {"https://app.maker.test:443/x", "main", Expect::All},
      {"https://www.maker.test/news?id=3", "main", Expect::All},
      // Pages as the web view reports them, with what strict RFC 3986 forbids left raw.
      {"https://app.maker.test/app/brisko?step=2&a[]=1", "main", Expect::All},
      {"https://app.maker.test/app/brisko?d=50%#x|y", "main", Expect::All},
      // Extra panel windows carry a label no pattern matches.
      {"https://app.maker.test/app/brisko", "pelmo-game", Expect::None},
      {"https://eu.maker.test/", "pelmo-game", Expect::None},
      // No grant names web views, so a web view's label opens nothing.
      {"https://app.maker.test/", "pelmo-game", Expect::None, "main"},
      // Battle and private windows on any subdomain.
      {"https://eu.maker.test/battle/7", "pelmo-battle-7", Expect::All},
      {"https://a.b.maker.test/", "private-x", Expect::All},
      {"https://app.maker.test/", "pelmo-battle-", Expect::All},
      {"https://app.maker.test/", "private-", Expect::All},
      // Labels are matched whole and as written.
      {"https://app.maker.test/", "main2", Expect::None},
      {"https://app.maker.test/", "xmain", Expect::None},
      {"https://app.maker.test/", "Main", Expect::None},
      {"https://app.maker.test/", "pelmo-battle", Expect::None},
      {"https://app.maker.test/", "private", Expect::None},
      {"https://app.maker.test/", "", Expect::None},
      // The bare domain is no subdomain; plain http and look-alike hosts match nothing.
      {"https://maker.test/", "main", Expect::None},
      {"http://app.maker.test/", "main", Expect::None},
      {"http://eu.maker.test/", "pelmo-battle-1", Expect::None},
      {"https://evilmaker.test/", "main", Expect::None},
      {"https://app.maker.test.evil.example/", "main", Expect::None},
      {"https://app.maker.test:8443/", "main", Expect::None},
      {"wss://app.maker.test/", "main", Expect::None},
      {"not a url", "main", Expect::None},
      {"", "main", Expect::None},
      // The embedded frontend.
      {shell::local_url("index.html"), "main", Expect::All},
      {shell::local_url("index.html"), "private-1", Expect::All},
      {shell::local_url("index.html"), "pelmo-game", Expect::None},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url + " / " + c.window + " / " + c.webview);
    expect_all_or_none(table(), at(c.url, c.window, c.webview), c.expect);
  }
}

TEST(Decisions, BareDomainPassesWhenItIsOneOfTheNamedHosts) {
  const CapabilityTable t = pelmo::build_capability_table(kPanel, kDomain, kDomain);
  expect_all_or_none(t, at("https://maker.test/", "main"), Expect::All);
  expect_all_or_none(t, at("http://maker.test/", "main"), Expect::None);
}

TEST(Decisions, PanelHostWithAPortMatchesOnlyThatPort) {
  const CapabilityTable t = pelmo::build_capability_table("localhost:47321", kSecond, kDomain);
  expect_all_or_none(t, at("https://localhost:47321/app/x", "main"), Expect::All);
  expect_all_or_none(t, at("https://localhost/app/x", "main"), Expect::None);
  expect_all_or_none(t, at("https://localhost:47322/", "main"), Expect::None);
}

TEST(Decisions, CommandsWithoutAHandlerStillPassTheTable) {
  for (std::string_view command : {"mavu_devtools", "mavu_private_window", "mavu_set_options"}) {
    EXPECT_TRUE(table().allows(command, at("https://app.maker.test/", "main"))) << command;
  }
}

TEST(Decisions, CommandsOutsideTheGrantsAreRefusedEverywhere) {
  std::vector<std::string> refused{"plugin:window|close", "pelmo_nope",     "plugin:fs|read_file",
                                   "window|inner_size",   "plugin:window|", "tts-speak"};
  for (const shell::CoreFeature& feature : shell::core_features()) {
    for (std::string_view command : feature.commands) {
      if (std::ranges::find(feature.default_commands, command) == feature.default_commands.end()) {
        refused.push_back(shell::core_command_key(feature.name, command));
      }
    }
  }
  const std::string urls[] = {shell::local_url("index.html"), "https://app.maker.test/",
                              "https://www.maker.test/", "https://eu.maker.test/"};
  for (const std::string& key : refused) {
    for (const std::string& url : urls) {
      for (const char* window : {"main", "pelmo-battle-1", "private-1", "pelmo-game"}) {
        EXPECT_FALSE(table().allows(key, at(url, window)))
            << key << " from " << url << " in " << window;
      }
    }
  }
}

TEST(Resolution, PermissionListsGiveTheirCommandKeys) {
  const CapabilityTable::Manifests& m = table().manifests();
  const struct {
    std::vector<std::string> permissions;
    std::vector<std::string> keys;
  } cases[] = {
      {{"allow-tts-speak"}, {"tts_speak"}},
      {{"allow-tts-speak", "allow-tts-speak"}, {"tts_speak"}},
      {{"core:path:allow-join"}, {"plugin:path|join"}},
      {{"core:window:allow-close"}, {"plugin:window|close"}},
      {{"core:resources:default"}, {"plugin:resources|close"}},
      // A denial wins over any grant of the same command, whichever comes first.
      {{"allow-tts-speak", "deny-tts-speak", "allow-tts-stop"}, {"tts_stop"}},
      {{"deny-tts-speak", "allow-tts-speak"}, {}},
      {{"core:event:default", "core:event:deny-emit"},
       {"plugin:event|emit_to", "plugin:event|listen", "plugin:event|unlisten"}},
      {{}, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pelmo::granted_commands(m, c.permissions), c.keys)
        << ::testing::PrintToString(c.permissions);
  }
  EXPECT_EQ(
      pelmo::granted_commands(m, std::vector<std::string>{"core:default", "core:path:default"})
          .size(),
      92u);
}

TEST(Resolution, IdentifiersThatNameNothingStopTheBuild) {
  const CapabilityTable::Manifests& m = table().manifests();
  for (std::string id : {"allow-tts-sing", "core:fs:default", "core:window:allow-pelmo-window-ctl",
                         "allow_tts_speak", "", "default"}) {
    try {
      pelmo::granted_commands(m, std::vector<std::string>{id});
      ADD_FAILURE() << "no failure for \"" << id << "\"";
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(error.what(), pelmo::kUnwrapFailed) << id;
    }
  }
}

TEST(Resolution, AHostThatMakesNoPatternStopsTheBuild) {
  const struct {
    std::string_view panel, second, domain;
  } cases[] = {
      {"", kSecond, kDomain},
      {kPanel, "www maker.test", kDomain},
      {kPanel, kSecond, "maker\x01.test"},
  };
  for (const auto& c : cases) {
    try {
      pelmo::build_capability_table(c.panel, c.second, c.domain);
      ADD_FAILURE() << "no failure for " << c.panel << " " << c.second << " " << c.domain;
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(error.what(), pelmo::kUnwrapFailed);
    }
  }
}

}  // namespace

/*
 * Sends the built-in "plugin:..." commands through the harness as a page in window "main" would,
 * and compares the answers with expected JSON values or error texts. The table-driven cases share
 * one fixture per instantiation and therefore must leave the window as they found it. Tests that
 * change window state or the environment build a fixture of their own. An answer can fail at three
 * points, each with its own wording: the permission check, the search for the command, and the
 * command itself.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "support.h"

namespace shell {
namespace {

using testing_support::Fixture;
using testing_support::spec;

// An answer holds either the JSON result or the rejection text, so one table can list successes
// and failures side by side.
struct CoreCase {
  const char* command;
  nlohmann::json args;
  Answer answer;
};

class CoreCommand : public testing::TestWithParam<CoreCase> {
 protected:
  // GoogleTest treats each instantiation as a suite of its own, so this runs once for Path and
  // once for AppAndWindow, with the teardown in between.
  static void SetUpTestSuite() {
    // The two extra names are granted so that their cases get past the permission check and show
    // what comes after it. "destroy" is not among them and stops at the check.
    fixture_ = new Fixture({spec("main")}, nullptr,
                           {"plugin:window|close", "plugin:window|no_such_command"});
  }
  static void TearDownTestSuite() {
    delete fixture_;
    // Cleared so that the pointer does not dangle between one instantiation's teardown and the
    // next one's setup.
    fixture_ = nullptr;
  }
  static Fixture* fixture_;
};
Fixture* CoreCommand::fixture_ = nullptr;

TEST_P(CoreCommand, Answers) {
  const CoreCase& c = GetParam();
  EXPECT_EQ(fixture_->harness->invoke("main", c.command, c.args), c.answer)
      << c.command << " " << c.args.dump();
}

// Marks a text as a rejection. A bare string in the tables below means a successful answer with
// that string as its value.
Answer error(const std::string& text) { return std::unexpected(text); }

// Normalizing lets ".." cancel the part before it: "a/../.." keeps one ".." because nothing is
// left to cancel, while at the root, as in "/../x", it vanishes. normalize and join keep a
// trailing slash; resolve drops it, so "/a", "b", "../c/" gives "/a/c". resolve also starts again
// at an absolute part, so "/a", "/b" gives "/b". A leading dot starts a name, not an extension,
// hence the empty result for ".bashrc".
INSTANTIATE_TEST_SUITE_P(
    Path, CoreCommand,
    testing::Values(
        CoreCase{"plugin:path|normalize", {{"path", ""}}, "."},
        CoreCase{"plugin:path|normalize", {{"path", "/a/./b/../c/"}}, "/a/c/"},
        CoreCase{"plugin:path|normalize", {{"path", "a//b"}}, "a/b"},
        CoreCase{"plugin:path|normalize", {{"path", "a/../.."}}, ".."},
        CoreCase{"plugin:path|normalize", {{"path", "/../x"}}, "/x"},
        CoreCase{"plugin:path|join", {{"paths", {"a", "b/../c"}}}, "a/c"},
        CoreCase{"plugin:path|join", {{"paths", {"/a", "", "b/"}}}, "/a/b/"},
        CoreCase{"plugin:path|join", {{"paths", nlohmann::json::array()}}, "."},
        CoreCase{"plugin:path|join",
                 {{"paths", {"a", 1}}},
                 error("invalid args `paths` for command `plugin:path|join`: expected a sequence "
                       "of strings")},
        CoreCase{"plugin:path|resolve", {{"paths", {"/a", "b", "../c/"}}}, "/a/c"},
        CoreCase{"plugin:path|resolve", {{"paths", {"/a", "/b"}}}, "/b"},
        CoreCase{"plugin:path|basename", {{"path", "/a/b.txt"}}, "b.txt"},
        CoreCase{"plugin:path|basename", {{"path", "/a/b.txt"}, {"ext", ".txt"}}, "b"},
        CoreCase{"plugin:path|basename", {{"path", "/a/b/"}}, "b"},
        CoreCase{"plugin:path|basename", {{"path", "/"}}, ""},
        CoreCase{"plugin:path|dirname", {{"path", "/a/b/"}}, "/a"},
        CoreCase{"plugin:path|dirname", {{"path", "/a"}}, "/"},
        CoreCase{"plugin:path|dirname", {{"path", "a"}}, "."},
        CoreCase{"plugin:path|extname", {{"path", "a.tar.gz"}}, ".gz"},
        CoreCase{"plugin:path|extname", {{"path", "/x/.bashrc"}}, ""},
        CoreCase{"plugin:path|extname", {{"path", "a."}}, "."},
        CoreCase{"plugin:path|extname", {{"path", "a"}}, ""},
        CoreCase{"plugin:path|is_absolute", {{"path", "/x"}}, true},
        CoreCase{"plugin:path|is_absolute", {{"path", "x"}}, false},
        CoreCase{"plugin:path|basename", nlohmann::json::object(),
                 error("invalid args `path` for command `plugin:path|basename`: command "
                       "plugin:path|basename missing required key path")},
        CoreCase{"plugin:path|resolve_directory",
                 {{"directory", "nowhere"}},
                 error("unknown or unavailable directory \"nowhere\"")}));

// Empty braces make the arguments a JSON null, not an empty object. An expected nullptr is a
// successful answer whose value is null, as for bundle_type. The error rows keep three outcomes
// apart: known but unsupported, granted but not found, and not granted.
INSTANTIATE_TEST_SUITE_P(
    AppAndWindow, CoreCommand,
    testing::Values(
        CoreCase{"plugin:app|name", {}, "Pelmo-test"},
        CoreCase{"plugin:app|version", {}, "1.2.3-rc.1"},
        CoreCase{"plugin:app|identifier", {}, "com.pelmo.test"},
        CoreCase{"plugin:app|supports_multiple_windows", {}, true},
        CoreCase{"plugin:app|bundle_type", {}, nullptr},
        CoreCase{
            "plugin:window|inner_size", {}, nlohmann::json({{"width", 1280}, {"height", 800}})},
        CoreCase{
            "plugin:webview|webview_size", {}, nlohmann::json({{"width", 1280}, {"height", 800}})},
        CoreCase{"plugin:window|title", {}, "Tirashan"},
        CoreCase{"plugin:window|is_visible", {}, true},
        CoreCase{"plugin:window|is_maximized", {}, false},
        CoreCase{"plugin:window|is_decorated", {}, true},
        CoreCase{"plugin:window|scale_factor", {}, 1.0},
        CoreCase{"plugin:window|theme", {}, "light"},
        CoreCase{"plugin:window|get_all_windows", {}, nlohmann::json::array({"main"})},
        CoreCase{"plugin:window|available_monitors", {}, nlohmann::json::array()},
        CoreCase{"plugin:window|cursor_position",
                 {},
                 error("cursor_position is not supported by this shell")},
        // Granted by a table, but the shell does not change windows for pages.
        CoreCase{"plugin:window|close", {}, error("close is not supported by this shell")},
        CoreCase{"plugin:window|no_such_command",
                 {},
                 error("Command plugin:window|no_such_command not found")},
        CoreCase{
            "plugin:window|destroy", {}, error("Command plugin:window|destroy not allowed by ACL")},
        CoreCase{"plugin:menu|new", {}, error("menu is not supported by this shell")},
        CoreCase{"plugin:tray|new", {}, error("tray is not supported by this shell")},
        CoreCase{"plugin:image|size", {}, error("image is not supported by this shell")},
        CoreCase{"plugin:resources|close", {}, error("resources is not supported by this shell")}));

TEST(CoreCommands, ShellVersionIsASemanticVersion) {
  Fixture f;
  auto version = f.harness->invoke("main", core_command_key("app", kShellVersionCommand));
  // The type is checked first because get<std::string> throws on a value that is not a string.
  ASSERT_TRUE(version && version->is_string());
  EXPECT_TRUE(SemVer::parse(version->get<std::string>()));
}

// Uses a fixture of its own, since the shared one must keep answering false to is_maximized.
TEST(CoreCommands, ToggleMaximizeFlipsTheCallingWindow) {
  Fixture f;
  EXPECT_EQ(f.harness->invoke("main", "plugin:window|internal_toggle_maximize"), nullptr);
  EXPECT_EQ(f.harness->invoke("main", "plugin:window|is_maximized"), true);
  EXPECT_EQ(f.harness->invoke("main", "plugin:window|internal_toggle_maximize"), nullptr);
  // The second toggle has to read the window's state to choose "unmaximize". The is_maximized
  // query in between leaves no entry, because it changes nothing.
  EXPECT_EQ(f.harness->window("main")->operations,
            (std::vector<std::string>{"maximize", "unmaximize"}));
}

TEST(CoreCommands, ResolveDirectoryFollowsXdgAndIgnoresRelativeValues) {
  // The variables are set after the fixture exists, so the answers below depend on the environment
  // being read when the command runs.
  Fixture f;
  ::setenv("HOME", "/home/pat", 1);
  ::setenv("XDG_CONFIG_HOME", "/xdg/config", 1);
  ::setenv("XDG_DATA_HOME", "relative/data", 1);
  EXPECT_EQ(f.harness->invoke("main", "plugin:path|resolve_directory", {{"directory", "home"}}),
            "/home/pat");
  // The base comes from XDG_CONFIG_HOME, then the app identifier is added, then the given path is
  // normalized: "a/../b.json" shrinks to "b.json".
  EXPECT_EQ(f.harness->invoke("main", "plugin:path|resolve_directory",
                              {{"directory", "app_config"}, {"path", "a/../b.json"}}),
            "/xdg/config/com.pelmo.test/b.json");
  // XDG_DATA_HOME holds a relative path here and is passed over, so the answer falls back to
  // ".local/share" under HOME.
  EXPECT_EQ(f.harness->invoke("main", "plugin:path|resolve_directory", {{"directory", "data"}}),
            "/home/pat/.local/share");
  ::unsetenv("XDG_RUNTIME_DIR");
  // Unlike the data directory, the runtime directory has no fallback under HOME: without its
  // variable the command fails.
  EXPECT_FALSE(
      f.harness->invoke("main", "plugin:path|resolve_directory", {{"directory", "runtime"}}));
}

}  // namespace
}  // namespace shell

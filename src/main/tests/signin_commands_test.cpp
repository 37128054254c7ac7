// The sign-in commands through the real bridge of the headless shell, with the real capability
// table, and the focus check of the main window. Nothing here reaches a server: the switch is off
// or the page is not the own page.

#include <gtest/gtest.h>
#include <pelmo/settings.h>
#include <signin/lock.h>

#include <fstream>

#include "commands.h"
#include "panel_address.h"
#include "pelmo/config.h"
#include "pelmo/signout_watch.h"
#include "scratch.h"
#include "shell/headless.h"

namespace pelmo {
namespace {

using shell::headless::Harness;

// Calls the sign-in commands from two windows and fires focus events at the main one, then checks
// the answers, the log on stderr, the browsing-data clears, the window's address and the sign-in
// folder. The fixture points that folder at a scratch place through the environment and keeps the
// shared sign-in switched off unless a test lifts it. Two pieces of state link the steps: the
// stamp file in that folder and the process-wide last_seen_signed_out_at, which outlives a single
// test. On focus, a clear is due only when the file's stamp is newer than the remembered one.
shell::WindowSpec spec_of(const char* label) {
  return {.label = label,
          .url = shell::WebviewUrl::external(builtin_panel_address()),
          .title = label,
          .inner_size = std::nullopt,
          .min_inner_size = std::nullopt,
          .initialization_script = "",
          .visible = true,
          .decorations = true,
          .resizable = true};
}

class SigninCommands : public ::testing::Test {
 protected:
  // Both windows open on the same panel address, but only main gets the focus hook. The hook keeps
  // its own copy of the address taken here, so a later set_url moves the page without changing the
  // address the hook was given.
  void SetUp() override {
    shell::Builder builder = shell::Builder::make_default();
    builder.invoke_handler(handle_command).setup([](shell::App& app) {
      for (const char* label : {"main", "private-1"}) {
        auto window = app.build_window(spec_of(label));
        if (!window) return std::expected<void, std::string>(std::unexpected(window.error()));
        // The label is a plain char pointer, so == on it would compare pointers; the view compares
        // the text.
        if (std::string_view(label) == "main") {
          (void)window->on_window_event(
              [main = *window, address = window->url().value()](const shell::WindowEvent& event) {
                signin_focus_hook(main, address, event);
              });
        }
      }
      return std::expected<void, std::string>();
    });
    auto harness = Harness::start(std::move(builder), build_context());
    // A fatal failure in SetUp skips the test body, so no test runs with an empty harness_.
    ASSERT_TRUE(harness) << harness.error();
    harness_ = std::move(*harness);
  }

  // Opening the stream empties the file, so a second call replaces the stamp. The temporary stream
  // is closed at the end of its statement, before a command can read the file.
  void write_stamp(std::int64_t stamp) {
    std::filesystem::create_directories(tmp_.path());
    std::ofstream(tmp_.path() / "signed-out-at") << stamp << "\n";
  }

  // Built in this order and destroyed in reverse: dir_ takes its value from tmp_, and harness_
  // goes first, while the other three members still exist.
  test::TempDir tmp_;
  test::ScopedEnv dir_{"PELMO_SIGNIN_DIR", tmp_.path().string()};
  test::ScopedEnv off_{"PELMO_SHARED_SIGNIN", "0"};
  std::unique_ptr<Harness> harness_;
};

TEST_F(SigninCommands, OnlyTheOwnPageGetsAnAnswerButForgetAsksForNoPage) {
  // Lifts the fixture's "0", so a refusal below cannot be put down to the switch.
  test::ScopedEnv on{"PELMO_SHARED_SIGNIN", std::nullopt};
  const struct {
    const char* command;
    nlohmann::json args;
  } gated[] = {
      {"pelmo_signin_state", nlohmann::json::object()},
      {"pelmo_signin_mint", {{"access", "token"}}},
      {"pelmo_signin_share", {{"ticket", "ticket"}}},
      {"pelmo_signin_forget_here", nlohmann::json::object()},
  };
  ::testing::internal::CaptureStderr();
  for (const auto& c : gated) {
    EXPECT_EQ(harness_->invoke("private-1", c.command, c.args),
              shell::Answer(std::unexpected(std::string("no"))))
        << c.command;
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(harness_->window("private-1")->browsing_data_clears, 0);
  // The gated commands touched nothing of the sign-in folder.
  EXPECT_TRUE(std::filesystem::is_empty(tmp_.path()));

  // The forget command has no page check to stop it, so the switch must be off again before it is
  // called.
  test::ScopedEnv off{"PELMO_SHARED_SIGNIN", "0"};
  EXPECT_EQ(harness_->invoke("private-1", "pelmo_signin_forget"), shell::Answer(false));
}

// Both calls are made with the switch off, and the first comes from private-1. An argument error
// instead of "no" or false shows that the arguments are read before the page and the switch are
// looked at.
TEST_F(SigninCommands, ArgumentsAreReadBeforeAnything) {
  EXPECT_EQ(harness_->invoke("private-1", "pelmo_signin_mint"),
            shell::Answer(std::unexpected(
                std::string("invalid args `access` for command `pelmo_signin_mint`: command "
                            "pelmo_signin_mint missing required key access"))));
  EXPECT_EQ(harness_->invoke("main", "pelmo_signin_share", {{"ticket", 5}}),
            shell::Answer(std::unexpected(std::string(
                "invalid args `ticket` for command `pelmo_signin_share`: invalid type: integer "
                "`5`, expected a string"))));
}

// The forget_here command is left out of this table because it still resets the page when switched
// off, as the next test shows.
TEST_F(SigninCommands, SwitchedOffTheyAnswerWithoutWork) {
  const struct {
    const char* command;
    nlohmann::json args;
    nlohmann::json answer;
  } cases[] = {
      {"pelmo_signin_state", nlohmann::json::object(), {{"signed_in", false}}},
      {"pelmo_signin_mint", {{"access", "token"}}, false},
      {"pelmo_signin_share", {{"ticket", "ticket"}}, false},
      {"pelmo_signin_forget", nlohmann::json::object(), false},
  };
  ::testing::internal::CaptureStderr();
  for (const auto& c : cases) {
    EXPECT_EQ(harness_->invoke("main", c.command, c.args), shell::Answer(c.answer)) << c.command;
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(std::filesystem::is_empty(tmp_.path()));
}

TEST_F(SigninCommands, ForgetHereSwitchedOffStillResetsThePage) {
  const std::string other = "https://" + std::string(settings::kPanelHost) + "/app/other";
  harness_->set_url("main", other);
  write_stamp(77);
  ::testing::internal::CaptureStderr();
  // The answer is false although the page is reset, so false does not mean that nothing was done.
  EXPECT_EQ(harness_->invoke("main", "pelmo_signin_forget_here"), shell::Answer(false));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[pelmo-signin] forget: this app clears its cookies now\n");
  const auto main = harness_->window("main");
  EXPECT_EQ(main->browsing_data_clears, 1);
  EXPECT_EQ(main->url, builtin_panel_address());
  // The command has taken over the stamp 77 from the file. The focus event below then compares 77
  // with 77, finds nothing newer and leaves the count at 1.
  EXPECT_EQ(last_seen_signed_out_at.load(), 77);

  // Its own stamp is no sign-out made elsewhere.
  harness_->fire_window_event("main", {shell::WindowEvent::Kind::Focused});
  EXPECT_EQ(harness_->window("main")->browsing_data_clears, 1);
}

// The rows run in order on one harness, and clears is a running total. The stamp 101 is ignored on
// losing focus, clears once on gaining it, and is then remembered, so the last row still expects
// 1.
TEST_F(SigninCommands, FocusActsOnANewerStampOnly) {
  last_seen_signed_out_at = 100;
  const std::string other = "https://" + std::string(settings::kPanelHost) + "/app/other";
  const struct {
    const char* name;
    std::optional<std::int64_t> stamp;
    shell::WindowEvent::Kind event;
    int clears;
  } cases[] = {
      {"no stamp file", std::nullopt, shell::WindowEvent::Kind::Focused, 0},
      {"an equal stamp", 100, shell::WindowEvent::Kind::Focused, 0},
      {"an older stamp", 99, shell::WindowEvent::Kind::Focused, 0},
      {"a newer stamp, focus lost", 101, shell::WindowEvent::Kind::Unfocused, 0},
      {"a newer stamp", 101, shell::WindowEvent::Kind::Focused, 1},
      {"the same again", 101, shell::WindowEvent::Kind::Focused, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.stamp) write_stamp(*c.stamp);
    // Each row starts away from the panel address, so the address afterwards tells whether this
    // row reset the page.
    harness_->set_url("main", other);
    ::testing::internal::CaptureStderr();
    harness_->fire_window_event("main", {c.event});
    const std::string log = ::testing::internal::GetCapturedStderr();
    const auto main = harness_->window("main");
    EXPECT_EQ(main->browsing_data_clears, c.clears);
    if (c.name == std::string_view("a newer stamp")) {
      EXPECT_EQ(log, "[pelmo-signin] " + std::string(kSignedOutElsewhere) + "\n");
      EXPECT_EQ(main->url, builtin_panel_address());
    } else {
      EXPECT_EQ(log, "");
      EXPECT_EQ(main->url, other);
    }
  }
  EXPECT_EQ(last_seen_signed_out_at.load(), 101);
}

TEST_F(SigninCommands, CheckEndsTheWatchOnceTheWindowIsGone) {
  const auto main = harness_->app().get_webview_window("main");
  ASSERT_TRUE(main);
  // Remembers whatever the folder holds now, so the check finds nothing newer and its true speaks
  // only for the window being there.
  last_seen_signed_out_at = signin::read_signed_out_at(tmp_.path());
  EXPECT_TRUE(check_signed_out_elsewhere(*main, builtin_panel_address()));
  ASSERT_TRUE(main->close());
  harness_->window("main");  // the close is reported after the call has returned
  EXPECT_FALSE(check_signed_out_elsewhere(*main, builtin_panel_address()));
}

}  // namespace
}  // namespace pelmo

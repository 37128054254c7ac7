// The context in a running (headless) application: the table decides through the real bridge.
#include <gtest/gtest.h>
#include <pelmo/settings.h>

#include <memory>
#include <string>

#include "pelmo/config.h"
#include "shell/app.h"
#include "shell/headless.h"

namespace {

using shell::headless::Harness;

std::unique_ptr<Harness> start(shell::Builder builder) {
  auto harness = Harness::start(std::move(builder), pelmo::build_context());
  if (!harness) ADD_FAILURE() << harness.error();
  return harness ? std::move(*harness) : nullptr;
}

TEST(Bridge, WithoutTheSetupHookNoWindowOpens) {
  auto harness = start(shell::Builder::make_default());
  ASSERT_TRUE(harness);
  EXPECT_TRUE(harness->app().webview_windows().empty());
}

TEST(Bridge, CallsPassOrAreRefusedByTheTable) {
  shell::Builder builder = shell::Builder::make_default();
  builder.setup([](shell::App& app) -> std::expected<void, std::string> {
    for (const char* label : {"main", "private-1", "pelmo-game"}) {
      auto window = app.build_window({.label = label,
                                      .url = shell::WebviewUrl::app("index.html"),
                                      .title = label,
                                      .inner_size = std::nullopt,
                                      .min_inner_size = std::nullopt,
                                      .initialization_script = "",
                                      .visible = true,
                                      .decorations = true,
                                      .resizable = true});
      if (!window) return std::unexpected(window.error());
    }
    return {};
  });
  auto harness = start(std::move(builder));
  ASSERT_TRUE(harness);
  harness->set_url("private-1", "https://eu." + std::string(pelmo::settings::kMakerDomain) + "/");

  // No handler is installed, so a call the table lets through is "not found".
  const struct {
    const char* window;
    const char* command;
    bool passes;
  } cases[] = {
      {"main", "mavu_devtools", true},           {"main", "mavu_private_window", true},
      {"main", "mavu_set_options", true},        {"private-1", "pelmo_window_ctl", true},
      {"main", "plugin:window|close", false},    {"private-1", "plugin:window|close", false},
      {"pelmo-game", "pelmo_window_ctl", false}, {"pelmo-game", "plugin:app|version", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.window) + " " + c.command);
    shell::Answer answer = harness->invoke(c.window, c.command);
    if (c.passes) {
      EXPECT_NE(answer, std::unexpected(shell::not_allowed_error(c.command)));
    } else {
      EXPECT_EQ(answer, std::unexpected(shell::not_allowed_error(c.command)));
    }
  }
  EXPECT_EQ(harness->invoke("main", "mavu_devtools"),
            std::unexpected(shell::not_found_error("mavu_devtools")));
  EXPECT_TRUE(harness->invoke("main", "plugin:app|version").has_value());
}

}  // namespace

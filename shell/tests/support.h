#pragma once

// A headless application for tests: a product-like capability table, a context with the global
// script interface, and a setup hook that opens the given windows.

#include <gtest/gtest.h>

#include <atomic>

#include "shell/core_features.h"
#include "shell/global_script.h"
#include "shell/headless.h"

namespace shell::testing_support {

using headless::Harness;

inline constexpr std::string_view kPanel = "https://app.pelmo.example/panel";

// Grants each command to the local frontend and the panel host in "main" and "private-*".
inline CapabilityTable grant(const std::vector<std::string>& commands) {
  const std::vector<std::string> windows = {"main", "private-*"};
  std::vector<CommandGrant> grants = {
      CommandGrant{LocalOrigin{}, windows, {}, std::nullopt},
      CommandGrant{
          *RemoteOriginPattern::parse("https://app.pelmo.example"), windows, {}, std::nullopt},
  };
  CapabilityTable::Grants allowed;
  for (const auto& command : commands) allowed[command] = grants;
  return CapabilityTable({}, std::move(allowed));
}

inline std::vector<std::string> every_core_default() {
  std::vector<std::string> keys;
  for (const CoreFeature& feature : core_features()) {
    for (auto command : feature.default_commands) {
      keys.push_back(core_command_key(feature.name, command));
    }
  }
  return keys;
}

inline AppContext context_with(std::vector<std::string> commands) {
  AppContext context;
  context.config.identifier = "com.pelmo.test";
  context.config.with_global_script_interface = true;
  context.package_info.name = "Pelmo-test";
  context.package_info.version = *SemVer::parse("1.2.3-rc.1");
  context.scripts = {std::string(global_script_interface())};
  auto defaults = every_core_default();
  commands.insert(commands.end(), defaults.begin(), defaults.end());
  context.capabilities = grant(commands);
  return context;
}

inline WindowSpec spec(std::string label,
                       WebviewUrl url = WebviewUrl::external(std::string(kPanel))) {
  WindowSpec out;
  out.label = std::move(label);
  out.url = std::move(url);
  out.title = "Tirashan";
  out.inner_size = LogicalSize{1280, 800};
  return out;
}

// Opens the given windows in the setup hook; counts every call the product handler sees.
struct Fixture {
  std::atomic<int> handler_calls{0};
  std::unique_ptr<Harness> harness;

  explicit Fixture(const std::vector<WindowSpec>& windows = {spec("main")},
                   const CommandHandler& handler = nullptr,
                   std::vector<std::string> commands = {"echo", "later", "drop", "missing",
                                                        "from_task"}) {
    auto builder = Builder::make_default();
    builder.setup([windows](App& app) -> std::expected<void, std::string> {
      for (const auto& window : windows) {
        if (auto built = app.build_window(window); !built) return std::unexpected(built.error());
      }
      return {};
    });
    builder.invoke_handler([this, handler](App& app, Invoke& call) {
      ++handler_calls;
      if (handler) return handler(app, call);
      if (call.command == "echo") {
        call.responder.resolve(std::get<nlohmann::json>(call.body));
        return true;
      }
      return false;
    });
    auto started = Harness::start(std::move(builder), context_with(std::move(commands)));
    EXPECT_TRUE(started) << (started ? "" : started.error());
    harness = std::move(*started);
  }
};

}  // namespace shell::testing_support

// Whatever a page's script posts to the bridge, as the shell reads it: the invoke key, the command
// and its arguments or bytes, with or without long texts beside it, on a headless application
// with a product-like table.

#include <atomic>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "app_core.h"
#include "check.h"
#include "page_json.h"
#include "shell/args.h"
#include "shell/core_features.h"
#include "shell/global_script.h"
#include "shell/headless.h"

using pelmo::fuzz::check;

namespace {

constexpr std::string_view kGranted = "echo";
constexpr std::string_view kOrigin = "https://app.pelmo.example";
// A window whose label the table grants nothing.
constexpr std::string_view kOtherWindow = "pelmo-game";
constexpr std::string_view kDropped = "the message was dropped unanswered";

std::unique_ptr<shell::headless::Harness> harness;
std::string key;
std::atomic<int> entries{0};

shell::AppContext context() {
  const std::vector<std::string> windows = {"main"};
  const std::vector<shell::CommandGrant> grants = {
      {*shell::RemoteOriginPattern::parse(kOrigin), windows, {}, std::nullopt}};
  shell::CapabilityTable::Grants allowed;
  allowed[std::string(kGranted)] = grants;
  for (const shell::CoreFeature& feature : shell::core_features()) {
    for (auto command : feature.default_commands) {
      allowed[shell::core_command_key(feature.name, command)] = grants;
    }
  }
  shell::AppContext context;
  context.config.with_global_script_interface = true;
  context.scripts = {std::string(shell::global_script_interface())};
  context.capabilities = shell::CapabilityTable({}, std::move(allowed));
  return context;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  auto builder = shell::Builder::make_default();
  builder.setup([](shell::App& app) -> std::expected<void, std::string> {
    for (std::string_view label : {std::string_view("main"), kOtherWindow}) {
      shell::WindowSpec spec;
      spec.label = std::string(label);
      spec.url = shell::WebviewUrl::external(std::string(kOrigin) + "/app/panel");
      if (auto built = app.build_window(spec); !built) return std::unexpected(built.error());
    }
    return {};
  });
  builder.invoke_handler([](shell::App&, shell::Invoke& call) {
    ++entries;
    if (call.command != kGranted) return false;
    // Every reader over whatever the page sent; the answer says what each one made of it.
    nlohmann::json read = nlohmann::json::array();
    auto note = [&](const auto& value) {
      read.push_back(value ? nlohmann::json("ok") : nlohmann::json(value.error()));
    };
    note(shell::arg<std::string>(call, "text"));
    note(shell::arg<std::optional<std::uint64_t>>(call, "n"));
    note(shell::arg<std::vector<std::string>>(call, "paths"));
    call.responder.resolve(std::move(read));
    return true;
  });
  auto started = shell::headless::Harness::start(std::move(builder), context());
  if (!started) return 1;
  harness = std::move(*started);
  key = harness->app().core()->parts().invoke_key;
  std::atexit([] { harness.reset(); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks the calling window and whether long texts come beside the message; the
  // placeholder stands for the key, as in the page, also where it names a long text.
  const std::string_view window = data[0] & 1 ? kOtherWindow : "main";
  const std::vector<std::string> long_texts =
      data[0] & 2 ? std::vector<std::string>{std::string(70000, 'x'), "short"}
                  : std::vector<std::string>{};
  const std::string posted(pelmo::fuzz::text_of(data + 1, size - 1));
  const std::string message = shell::detail::with_invoke_key(posted, key);

  // Read as the bridge reads a page's text: a lone surrogate still leaves the message keyed.
  const shell::detail::LongTexts beside{key,
                                        [&](std::uint64_t index) -> std::optional<std::string> {
                                          if (index >= long_texts.size()) return std::nullopt;
                                          return long_texts[index];
                                        }};
  const auto parsed =
      shell::detail::read_page_json(message, long_texts.empty() ? nullptr : &beside);
  const bool keyed = !parsed.is_discarded() && parsed.is_object() && parsed.contains("key") &&
                     parsed["key"] == key;
  const bool granted =
      keyed && window == "main" && parsed.contains("cmd") && parsed["cmd"] == kGranted;

  const int before = entries;
  const auto answer = harness->invoke_raw(window, posted, long_texts);
  const int entered = entries - before;

  check(keyed == !(!answer && answer.error() == kDropped),
        "a message is answered exactly when it carries the key");
  check(entered == 0 || granted, "the handler sees only keyed, granted calls");
  if (entered == 1 && granted && answer) {
    check(answer->is_array() && answer->size() == 3, "the granted command answers");
  }
  return 0;
}

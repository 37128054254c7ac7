#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "shell/app.h"

namespace shell::headless {

// What a headless window records, so tests can see what commands did to it.
struct WindowRecord {
  WindowSpec spec;                   // as built
  std::vector<std::string> scripts;  // injected before spec.initialization_script
  std::string url;                   // current address
  std::optional<std::string> html;   // the last page shown with load_html
  WindowInfo info;
  std::vector<std::string> operations;  // "show", "focus", "set_inner_size 320x240", ...
  int browsing_data_clears = 0;
  bool closed = false;
};

// An application on a backend without a display: a main-loop thread runs the setup hook and
// every window operation, the windows only record what is done to them. Lets the product's
// setup hook and command bodies run in unit tests through the real bridge path (invoke key,
// capability table, command handler, responder).
class Harness {
 public:
  static std::expected<std::unique_ptr<Harness>, std::string> start(Builder builder,
                                                                    AppContext context);
  ~Harness();

  App& app();

  // A call from the page in the window with this label, at the window's current address, as the
  // script bridge sends it (with the right invoke key). Waits for the answer.
  Answer invoke(std::string_view window_label, std::string_view command,
                const nlohmann::json& args = nlohmann::json::object());
  Answer invoke_bytes(std::string_view window_label, std::string_view command,
                      const RawBytes& bytes);
  // A call whose message, after the right invoke key, is this text as it stands: for messages that
  // a page's JSON writer sends but ours never writes.
  Answer invoke_text(std::string_view window_label, std::string_view rest);
  // The same with another invoke key: the call must never reach the table or the handler.
  Answer invoke_with_key(std::string_view key, std::string_view window_label,
                         std::string_view command, const nlohmann::json& args);

  // Any text a page script might post to the bridge, sent as it is, except that
  // kInvokeKeyPlaceholder stands for the invoke key, as in the global script; with the long
  // strings that the script sends beside its text, if any.
  Answer invoke_raw(std::string_view window_label, std::string message,
                    std::vector<std::string> long_texts = {});

  std::optional<WindowRecord> window(std::string_view label);
  // Pretends the page of the window navigated: sets its address (no event).
  void set_url(std::string_view label, std::string url);
  // Fires a navigation-completed event on the window, as the web view would.
  void complete_navigation(std::string_view label, NavigationCompleted result);
  void fire_window_event(std::string_view label, WindowEvent event);
  // Events emitted to the web view with this label: {event, payload} in order.
  std::vector<nlohmann::json> events(std::string_view label);

  // The exit code once the app asked to exit, waiting at most `wait`.
  std::optional<int> exit_code(std::chrono::milliseconds wait = std::chrono::milliseconds(0));

 private:
  Harness();
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace shell::headless

#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "shell/window.h"

namespace shell {

class App;

// The answer of one call: a JSON value, or an error text (delivered to the page as a string).
using Answer = std::expected<nlohmann::json, std::string>;

// Carries exactly one answer back to the calling page. Move-only; may be used from any thread.
// A responder dropped without an answer answers with dropped_responder_error, so no call hangs.
class Responder {
 public:
  using Sink = std::function<void(Answer)>;
  Responder(std::string command, Sink sink);
  Responder(Responder&&) noexcept;
  Responder& operator=(Responder&&) noexcept;
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;
  ~Responder();

  void respond(Answer answer);
  void resolve(nlohmann::json value) { respond(std::move(value)); }
  void reject(std::string error) { respond(std::unexpected(std::move(error))); }
  bool answered() const;

 private:
  struct State;
  std::string command_;
  std::unique_ptr<State> state_;
};

// "command <name> ended without an answer"
std::string dropped_responder_error(std::string_view command);

using RawBytes = std::vector<std::uint8_t>;
using InvokeBody = std::variant<nlohmann::json, RawBytes>;

// One call from a page, after the invoke key and the capability table have let it through.
struct Invoke {
  std::string command;
  InvokeBody body;  // a JSON object of arguments, or raw bytes
  // The calling web view's window; absent when the caller is not a web view window.
  std::optional<WebviewWindow> window;
  std::string webview_label;
  Responder responder;
};

// Returns true when it took the call (and answered it or handed the responder on); false leaves
// the call untouched and the shell answers "Command <name> not found".
using CommandHandler = std::function<bool(App&, Invoke&)>;

std::string not_found_error(std::string_view command);    // "Command <name> not found"
std::string not_allowed_error(std::string_view command);  // "Command <name> not allowed by ACL"

}  // namespace shell

#pragma once

#include <any>
#include <expected>
#include <functional>
#include <future>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <vector>

#include "shell/context.h"
#include "shell/invoke.h"
#include "shell/runtime.h"
#include "shell/window.h"

namespace shell {

namespace detail {
class AppCore;
}

// The application handle given to the setup hook and the command handler. Cheap to copy; every
// member may be called from any thread.
class App {
 public:
  explicit App(std::shared_ptr<detail::AppCore> core) : core_(std::move(core)) {}

  const AppContext& context() const;
  Runtime& runtime() const;

  // Managed state: one value per type, registered once. manage returns false (and keeps the old
  // value) when a value of that type is already registered.
  template <class T>
  bool manage(std::shared_ptr<T> value) const {
    return manage_any(typeid(T), std::move(value));
  }
  template <class T>
  std::shared_ptr<T> state() const {
    auto found = state_any(typeid(T));
    return found ? std::any_cast<std::shared_ptr<T>>(*found) : nullptr;
  }

  std::expected<WebviewWindow, std::string> build_window(WindowSpec spec) const;
  std::optional<WebviewWindow> get_webview_window(std::string_view label) const;
  std::vector<WebviewWindow> webview_windows() const;

  // Sends a named event with a JSON payload to every web view (pages listen through
  // window.__PELMO_SHELL__.event.listen), or to the web view with the given label. The page sees
  // an object's keys in the payload's own order: a nlohmann::json arrives sorted, an
  // ordered_json as built.
  void emit(std::string_view event, const nlohmann::ordered_json& payload) const;
  void emit_to(std::string_view label, std::string_view event,
               const nlohmann::ordered_json& payload) const;

  // Ends the event loop; the process exits with this code. False when the loop has already ended
  // and will run nothing more, so the caller must end the process itself.
  bool request_exit(int code) const;

  // Runs fn on the main loop and returns its result; runs it at once on the main thread.
  template <class F>
  std::invoke_result_t<F> run_on_main(F&& fn) const {
    using R = std::invoke_result_t<F>;
    if (on_main_thread()) return fn();
    auto job = std::make_shared<std::packaged_task<R()>>(std::forward<F>(fn));
    auto done = job->get_future();
    post_to_main([job] { (*job)(); });
    return done.get();
  }

  bool on_main_thread() const;
  void post_to_main(std::function<void()> fn) const;

  const std::shared_ptr<detail::AppCore>& core() const { return core_; }

 private:
  bool manage_any(std::type_index type, std::any value) const;
  std::optional<std::any> state_any(std::type_index type) const;

  std::shared_ptr<detail::AppCore> core_;
};

using SetupHook = std::function<std::expected<void, std::string>(App&)>;

// Assembles an application: core features, the invoke key, the product's command handler and
// setup hook. A backend (shell/gtk.h, shell/headless.h) builds and runs it.
class Builder {
 public:
  // Registers the core features and draws the invoke key from the OS random source.
  static Builder make_default();

  Builder& invoke_handler(CommandHandler handler);
  Builder& setup(SetupHook hook);
  // Test builds only: trust this PEM certificate for the host (host[:port] ignored port).
  Builder& trust_test_certificate(std::string pem_path, std::string host);

  struct Parts {
    std::string invoke_key;  // 20 characters of Z85; never logged or shown
    CommandHandler handler;
    SetupHook setup;
    std::string test_cert_path;
    std::string test_cert_host;
  };
  Parts take() && { return std::move(parts_); }

 private:
  Parts parts_;
};

// Z85 (ZeroMQ base-85) of data whose length is a multiple of 4; each 4 bytes big-endian give 5
// characters. nullopt for any other length.
std::optional<std::string> z85_encode(std::span<const std::uint8_t> data);
// 16 bytes from the OS random source, Z85-encoded: 20 characters.
std::string draw_invoke_key();

}  // namespace shell

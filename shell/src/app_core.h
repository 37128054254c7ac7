#pragma once

// The backend-neutral heart of an application. Internal to shell; backends drive it.

#include <any>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <typeindex>

#include "backend.h"
#include "shell/app.h"

namespace shell::detail {

class AppCore : public std::enable_shared_from_this<AppCore> {
 public:
  AppCore(Builder::Parts parts, AppContext context);
  ~AppCore();

  // Main thread, once, after the backend is ready: runs the setup hook.
  std::expected<void, std::string> start(std::unique_ptr<Backend> backend);

  const AppContext& context() const { return context_; }
  Runtime& runtime() { return runtime_; }
  Backend& backend() { return *backend_; }
  const Builder::Parts& parts() const { return parts_; }
  App app() { return App(shared_from_this()); }

  // The context's scripts with the invoke key filled in, for every new web view.
  const std::vector<std::string>& page_scripts() const { return page_scripts_; }

  // Main thread. One message from a page's bridge script (JSON text with the invoke key, the
  // command, and its arguments). Exactly one reply goes to `sink`, unless the key is wrong:
  // such a message is dropped unanswered and reaches neither the table nor any handler.
  void handle_message(const std::shared_ptr<WindowImpl>& window, const std::string& message,
                      ReplySink sink);

  // Window registry. The backend calls window_destroyed on the main thread when a window is gone;
  // when the last one goes the application exits with 0.
  std::expected<WebviewWindow, std::string> build_window(WindowSpec spec);
  std::optional<WebviewWindow> find_window(std::string_view label);
  std::vector<WebviewWindow> windows();
  WebviewWindow handle_of(const std::shared_ptr<WindowImpl>& impl);
  void window_destroyed(const std::string& label);

  void emit(std::optional<std::string_view> target, std::string_view event,
            const nlohmann::json& payload);
  void request_exit(int code);

  bool manage(std::type_index type, std::any value);
  std::optional<std::any> state(std::type_index type);

 private:
  Builder::Parts parts_;
  AppContext context_;
  std::vector<std::string> page_scripts_;
  Runtime runtime_;
  std::unique_ptr<Backend> backend_;
  std::mutex mutex_;  // guards windows_, state_ and listeners_
  std::map<std::string, std::shared_ptr<WindowImpl>, std::less<>> windows_;
  std::map<std::type_index, std::any> state_;
  std::atomic<bool> exiting_{false};
};

}  // namespace shell::detail

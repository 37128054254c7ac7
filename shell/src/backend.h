#pragma once

// The seam between the backend-neutral shell and a backend (gtk/, headless/). Internal to shell.

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/url.h"
#include "shell/window.h"

namespace shell::detail {

// One window with its web view, owned by the backend. Every virtual runs on the main thread only;
// WebviewWindow marshals calls from other threads.
class WindowImpl {
 public:
  explicit WindowImpl(std::string label) : label_(std::move(label)) {}
  virtual ~WindowImpl() = default;

  const std::string& label() const { return label_; }

  virtual OpResult show() = 0;
  virtual OpResult hide() = 0;
  virtual OpResult focus() = 0;
  virtual OpResult close() = 0;
  virtual OpResult maximize() = 0;
  virtual OpResult unmaximize() = 0;
  virtual OpResult set_fullscreen(bool on) = 0;
  virtual OpResult set_decorations(bool on) = 0;
  virtual OpResult set_inner_size(LogicalSize size) = 0;
  virtual OpResult center() = 0;
  virtual WindowInfo info() = 0;

  virtual std::expected<std::string, std::string> url() = 0;
  virtual OpResult navigate(const std::string& url) = 0;
  virtual OpResult load_html(const std::string& html) = 0;
  virtual OpResult clear_all_browsing_data() = 0;
  // Runs a script of the shell's own in the page (event delivery); fire and forget.
  virtual void evaluate_script(const std::string& script) = 0;

  // Main thread. The address as the capability check reads it. A page calls many times from one
  // address, so it is parsed only when it differs from the last one.
  const std::optional<Url>& parsed_url(const std::string& address);

  // Called by the backend on the main thread.
  void fire_window_event(const WindowEvent& event);
  void fire_navigation_completed(const WebviewWindow& self, const NavigationCompleted& result);

  void add_window_event_handler(std::function<void(const WindowEvent&)> handler);
  void add_navigation_handler(
      std::function<void(const WebviewWindow&, const NavigationCompleted&)> handler);

 private:
  std::string label_;
  std::optional<std::string> parsed_address_;
  std::optional<Url> parsed_url_;
  std::vector<std::function<void(const WindowEvent&)>> window_handlers_;
  std::vector<std::function<void(const WebviewWindow&, const NavigationCompleted&)>> nav_handlers_;
};

// Delivers the reply of one bridge message to the page: a JSON text to resolve with, or an error
// text to reject with. Callable from any thread, once; a reply to a web view that is gone is
// dropped.
using ReplySink = std::function<void(std::expected<std::string, std::string>)>;

// What the neutral shell asks of a backend.
class Backend {
 public:
  virtual ~Backend() = default;
  virtual bool on_main_thread() const = 0;
  // Runs fn on the main loop soon; callable from any thread.
  virtual void post(std::function<void()> fn) = 0;
  // Main thread. `scripts` are injected at document start in this order, before the window's own
  // initialization script. Bridge messages of the window go to AppCore::handle_message.
  virtual std::expected<std::shared_ptr<WindowImpl>, std::string> create_window(
      const WindowSpec& spec, const std::vector<std::string>& scripts) = 0;
  // Main thread: leave the event loop with this exit code.
  virtual void quit(int code) = 0;
};

}  // namespace shell::detail

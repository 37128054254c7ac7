#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace shell {

namespace detail {
class AppCore;
class WindowImpl;
}  // namespace detail

// Success, or the error text of a window or web view operation.
using OpResult = std::expected<void, std::string>;

struct LogicalSize {
  double width = 0;
  double height = 0;
};

// What a new window shows: an external address, or a page of the embedded frontend
// ("index.html"), served on the shell's local origin.
struct WebviewUrl {
  enum class Kind { External, App };
  Kind kind = Kind::App;
  std::string value;
  static WebviewUrl external(std::string url) { return {Kind::External, std::move(url)}; }
  static WebviewUrl app(std::string path) { return {Kind::App, std::move(path)}; }
  // The address the web view loads: an app page's is on the local origin.
  std::string address() const;
};

struct WindowSpec {
  std::string label;
  WebviewUrl url;
  std::string title;
  std::optional<LogicalSize> inner_size;
  std::optional<LogicalSize> min_inner_size;
  // Runs at document start on every load, in the top frame, before the page's own scripts.
  std::string initialization_script;
  bool visible = true;
  bool decorations = true;
  bool resizable = true;
};

struct WindowEvent {
  enum class Kind {
    Focused,
    Unfocused,
    Resized,
    Moved,
    CloseRequested,
    Destroyed,
    ScaleFactorChanged
  };
  Kind kind;
};

// The outcome of one navigation, numbered the way the Windows web view numbers its error status:
// 0 unknown, 1 certificate common name incorrect, 2 certificate expired, 3 client certificate
// contains errors, 4 certificate revoked, 5 certificate invalid, 6 server unreachable, 7 timeout,
// 8 error HTTP invalid server response, 9 connection aborted, 10 connection reset,
// 11 disconnected, 12 cannot connect, 13 host name not resolved, 14 operation canceled,
// 15 redirect failed, 16 unexpected error, 17 valid authentication credentials required,
// 18 valid proxy authentication required.
struct NavigationCompleted {
  bool is_success = false;
  int web_error_status = 0;
};

namespace web_error_status {
inline constexpr int kUnknown = 0;
inline constexpr int kCertificateCommonNameIsIncorrect = 1;
inline constexpr int kCertificateExpired = 2;
inline constexpr int kClientCertificateContainsErrors = 3;
inline constexpr int kCertificateRevoked = 4;
inline constexpr int kCertificateIsInvalid = 5;
inline constexpr int kServerUnreachable = 6;
inline constexpr int kTimeout = 7;
inline constexpr int kErrorHttpInvalidServerResponse = 8;
inline constexpr int kConnectionAborted = 9;
inline constexpr int kConnectionReset = 10;
inline constexpr int kDisconnected = 11;
inline constexpr int kCannotConnect = 12;
inline constexpr int kHostNameNotResolved = 13;
inline constexpr int kOperationCanceled = 14;
inline constexpr int kRedirectFailed = 15;
inline constexpr int kUnexpectedError = 16;
}  // namespace web_error_status

// A snapshot of a window's state for the read-only queries. Sizes and positions in physical pixels.
struct WindowInfo {
  std::string title;
  bool visible = false;
  bool focused = false;
  bool maximized = false;
  bool minimized = false;
  bool fullscreen = false;
  bool decorated = true;
  bool resizable = true;
  double scale_factor = 1.0;
  int inner_x = 0, inner_y = 0, outer_x = 0, outer_y = 0;
  int inner_width = 0, inner_height = 0, outer_width = 0, outer_height = 0;
};

// A handle of one web view window (a top-level window with one web view of the same label).
// Cheap to copy; every operation may be called from any thread: it runs on the main loop and its
// result comes back to the caller. Once the window is gone, operations fail with kWindowGone.
class WebviewWindow {
 public:
  WebviewWindow(std::shared_ptr<detail::AppCore> core, std::weak_ptr<detail::WindowImpl> impl,
                std::string label);

  const std::string& label() const { return label_; }
  bool is_alive() const;

  OpResult show() const;
  OpResult hide() const;
  OpResult focus() const;
  OpResult close() const;
  OpResult maximize() const;
  OpResult unmaximize() const;
  OpResult set_fullscreen(bool on) const;
  OpResult set_decorations(bool on) const;
  OpResult set_inner_size(LogicalSize size) const;
  OpResult center() const;
  std::expected<WindowInfo, std::string> info() const;

  // The web view's current address.
  std::expected<std::string, std::string> url() const;
  OpResult navigate(const std::string& url) const;
  // Shows a page given as text; its address is not an https address, so own-page tests fail on it.
  OpResult load_html(const std::string& html) const;
  // Cookies, storage and caches of the web view's data store.
  OpResult clear_all_browsing_data() const;

  // Handlers run on the main thread, in the order they were added.
  OpResult on_window_event(std::function<void(const WindowEvent&)> handler) const;
  OpResult on_navigation_completed(
      std::function<void(const WebviewWindow&, const NavigationCompleted&)> handler) const;

 private:
  template <class R, class F>
  R with_impl(F&& fn) const;

  std::shared_ptr<detail::AppCore> core_;
  std::weak_ptr<detail::WindowImpl> impl_;
  std::string label_;
};

inline constexpr std::string_view kWindowGone = "the window is gone";

}  // namespace shell

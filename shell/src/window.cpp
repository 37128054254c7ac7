#include "shell/window.h"

#include "app_core.h"
#include "shell/capability.h"

namespace shell {

std::string WebviewUrl::address() const { return kind == Kind::App ? local_url(value) : value; }

namespace detail {

const std::optional<Url>& WindowImpl::parsed_url(const std::string& address) {
  if (parsed_address_ != address) {
    parsed_url_ = Url::parse(address);
    parsed_address_ = address;
  }
  return parsed_url_;
}

void WindowImpl::fire_window_event(const WindowEvent& event) {
  // A copy, so that a handler may add handlers.
  const auto handlers = window_handlers_;
  for (const auto& handler : handlers) handler(event);
}

void WindowImpl::fire_navigation_completed(const WebviewWindow& self,
                                           const NavigationCompleted& result) {
  const auto handlers = nav_handlers_;
  for (const auto& handler : handlers) handler(self, result);
}

void WindowImpl::add_window_event_handler(std::function<void(const WindowEvent&)> handler) {
  window_handlers_.push_back(std::move(handler));
}

void WindowImpl::add_navigation_handler(
    std::function<void(const WebviewWindow&, const NavigationCompleted&)> handler) {
  nav_handlers_.push_back(std::move(handler));
}

}  // namespace detail

WebviewWindow::WebviewWindow(std::shared_ptr<detail::AppCore> core,
                             std::weak_ptr<detail::WindowImpl> impl, std::string label)
    : core_(std::move(core)), impl_(std::move(impl)), label_(std::move(label)) {}

template <class R, class F>
R WebviewWindow::with_impl(F&& fn) const {
  // The job holds the core by plain pointer: the core owns the backend that holds the job, and
  // this caller keeps the core alive while it waits.
  detail::AppCore* core = core_.get();
  auto result = core_->call_on_main([core, impl = impl_, fn = std::forward<F>(fn)]() mutable -> R {
    auto window = impl.lock();
    if (!window || !core->is_registered(*window)) {
      return std::unexpected(std::string(kWindowGone));
    }
    return fn(*window);
  });
  if (!result) return std::unexpected(std::string(kWindowGone));
  return std::move(*result);
}

bool WebviewWindow::is_alive() const {
  auto window = impl_.lock();
  return window && core_->is_registered(*window);
}

#define SHELL_WINDOW_OP(name)                                                             \
  OpResult WebviewWindow::name() const {                                                  \
    return with_impl<OpResult>([](detail::WindowImpl& window) { return window.name(); }); \
  }
SHELL_WINDOW_OP(show)
SHELL_WINDOW_OP(hide)
SHELL_WINDOW_OP(focus)
SHELL_WINDOW_OP(close)
SHELL_WINDOW_OP(maximize)
SHELL_WINDOW_OP(unmaximize)
SHELL_WINDOW_OP(center)
SHELL_WINDOW_OP(clear_all_browsing_data)
#undef SHELL_WINDOW_OP

OpResult WebviewWindow::set_fullscreen(bool on) const {
  return with_impl<OpResult>(
      [on](detail::WindowImpl& window) { return window.set_fullscreen(on); });
}

OpResult WebviewWindow::set_decorations(bool on) const {
  return with_impl<OpResult>(
      [on](detail::WindowImpl& window) { return window.set_decorations(on); });
}

OpResult WebviewWindow::set_inner_size(LogicalSize size) const {
  return with_impl<OpResult>(
      [size](detail::WindowImpl& window) { return window.set_inner_size(size); });
}

std::expected<WindowInfo, std::string> WebviewWindow::info() const {
  return with_impl<std::expected<WindowInfo, std::string>>(
      [](detail::WindowImpl& window) -> std::expected<WindowInfo, std::string> {
        return window.info();
      });
}

std::expected<std::string, std::string> WebviewWindow::url() const {
  return with_impl<std::expected<std::string, std::string>>(
      [](detail::WindowImpl& window) { return window.url(); });
}

OpResult WebviewWindow::navigate(const std::string& url) const {
  return with_impl<OpResult>([url](detail::WindowImpl& window) { return window.navigate(url); });
}

OpResult WebviewWindow::load_html(const std::string& html) const {
  return with_impl<OpResult>([html](detail::WindowImpl& window) { return window.load_html(html); });
}

OpResult WebviewWindow::on_window_event(std::function<void(const WindowEvent&)> handler) const {
  return with_impl<OpResult>([handler = std::move(handler)](detail::WindowImpl& window) mutable {
    window.add_window_event_handler(std::move(handler));
    return OpResult();
  });
}

OpResult WebviewWindow::on_navigation_completed(
    std::function<void(const WebviewWindow&, const NavigationCompleted&)> handler) const {
  return with_impl<OpResult>([handler = std::move(handler)](detail::WindowImpl& window) mutable {
    window.add_navigation_handler(std::move(handler));
    return OpResult();
  });
}

}  // namespace shell

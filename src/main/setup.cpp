#include "setup.h"

#include <memory>
#include <system_error>
#include <thread>

#include "boot_language.h"
#include "download_state.h"
#include "init_script.h"
#include "offline_page.h"
#include "panel_address.h"
#include "pelmo/signin_switch.h"
#include "pelmo/signout_watch.h"
#include "shell/url.h"
#include "signin_start.h"

namespace pelmo {
namespace {

constexpr shell::LogicalSize kMainInnerSize{1280, 800};
constexpr shell::LogicalSize kMainMinInnerSize{480, 360};

constexpr std::string_view kHttp = "http";

// Schemes are case-insensitive: "HTTPS://..." names the same page as "https://...".
bool starts_with_http(std::string_view address) {
  if (address.size() < kHttp.size()) return false;
  for (std::size_t i = 0; i < kHttp.size(); ++i) {
    const char c = address[i];
    if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != kHttp[i]) return false;
  }
  return true;
}

}  // namespace

void show_offline_page(const shell::WebviewWindow& webview,
                       const shell::NavigationCompleted& result, const std::string& display_name,
                       const std::string& panel_address) {
  if (!navigation_shows_offline_page(result.is_success, result.web_error_status)) return;
  // Nothing useful can be done when the web view refuses the page; the retry timer of a page
  // shown earlier, if any, keeps trying.
  (void)webview.load_html(offline_page_html(display_name, panel_address, result.web_error_status));
}

std::expected<void, std::string> setup_app(shell::App& app, const SetupCapture& capture) {
  app.manage(std::make_shared<DownloadState>());

  const std::string start_address = start_shared_signin(capture.panel_address);

  shell::WebviewUrl content = shell::WebviewUrl::app("index.html");
  if (start_address.size() >= 4 && starts_with_http(start_address)) {
    auto parsed = shell::Url::parse(start_address);
    if (!parsed) return std::unexpected(std::string(kInvalidStartAddress));
    content = shell::WebviewUrl::external(parsed->to_string());
  }

  const shell::Config& config = app.context().config;
  const std::string language =
      boot_language(config.bundle.publisher, config.identifier, config.product_name)
          .value_or(std::string());

  shell::WindowSpec spec;
  spec.label = std::string(kMainLabel);
  spec.url = std::move(content);
  spec.title = capture.display_name;
  spec.inner_size = kMainInnerSize;
  spec.min_inner_size = kMainMinInnerSize;
  spec.initialization_script = main_window_init_script(capture.panel_address, language);
  auto window = app.build_window(std::move(spec));
  if (!window) return std::unexpected(window.error());

  if (capture.panel_address.size() > 3 && starts_with_http(capture.panel_address)) {
    (void)window->on_navigation_completed(
        [display_name = capture.display_name, panel_address = capture.panel_address](
            const shell::WebviewWindow& webview, const shell::NavigationCompleted& result) {
          show_offline_page(webview, result, display_name, panel_address);
        });
  }

  // The switch is asked again: the start's answer may be stale by now.
  if (shared_signin_enabled()) {
    (void)window->on_window_event(
        [main = *window, panel_address = capture.panel_address](const shell::WindowEvent& event) {
          signin_focus_hook(main, panel_address, event);
        });
    try {
      std::thread(signout_watcher_loop, *window, capture.panel_address).detach();
    } catch (const std::system_error&) {
      return std::unexpected(std::string(kFailedToSpawnThread));
    }
  }
  return {};
}

}  // namespace pelmo

/*
 * Builds the built-in panel address and judges other addresses by its host, both to choose the
 * start page and to recognize the application's own window.
 */
#include "panel_address.h"

#include <pelmo/settings.h>

namespace pelmo {
namespace {

constexpr std::string_view kPanelPathAndQuery = "/app/brisko-local?standalone=1&sv=1.0.0.7";

}  // namespace

std::string builtin_panel_address() {
  return "https://" + std::string(settings::kPanelHost) + std::string(kPanelPathAndQuery);
}

const std::optional<shell::Url>& builtin_panel_url() {
  // Initialized on the first call, even when several threads arrive together; later calls return
  // the same object.
  static const std::optional<shell::Url> url = shell::Url::parse(builtin_panel_address());
  return url;
}

bool is_same_host_https(const shell::Url& address) {
  const auto& panel = builtin_panel_url();
  // If the built-in address does not parse, no address passes.
  return panel && address.scheme == "https" && !address.host.empty() && address.host == panel->host;
}

bool is_same_host_https(std::string_view address) {
  const auto url = shell::Url::parse(address);
  return url && is_same_host_https(*url);
}

std::string choose_panel_address(std::span<const std::string> args) {
  // args[0] is the program path. An argument that fails the rule is ignored without an error.
  if (args.size() >= 2 && is_same_host_https(args[1])) return args[1];
  return builtin_panel_address();
}

bool is_panel_page(std::string_view label, const std::expected<std::string, std::string>& url) {
  return url && is_same_host_https(*url) && label == kMainLabel;
}

bool is_panel_page(const shell::WebviewWindow& webview) {
  return is_panel_page(webview.label(), webview.url());
}

}  // namespace pelmo

#include "panel_address.h"

#include <pelmo/settings.h>

#include "shell/url.h"

namespace pelmo {
namespace {

constexpr std::string_view kPanelPathAndQuery = "/app/brisko-local?standalone=1&sv=1.0.0.7";

const shell::Url& builtin_url() {
  // NOLINTNEXTLINE(bugprone-unchecked-optional-access): the built-in address always parses
  static const shell::Url url = *shell::Url::parse(builtin_panel_address());
  return url;
}

bool https_on_panel_host(const std::optional<shell::Url>& url) {
  return url && url->scheme == "https" && !url->host.empty() && url->host == builtin_url().host;
}

}  // namespace

std::string builtin_panel_address() {
  return "https://" + std::string(settings::kPanelHost) + std::string(kPanelPathAndQuery);
}

bool is_same_host_https(std::string_view address) {
  return https_on_panel_host(shell::Url::parse(address));
}

std::string choose_panel_address(std::span<const std::string> args) {
  if (args.size() >= 2 && is_same_host_https(args[1])) return args[1];
  return builtin_panel_address();
}

bool is_panel_page(std::string_view label, const std::expected<std::string, std::string>& url) {
  return url && https_on_panel_host(shell::Url::parse(*url)) && label == kMainLabel;
}

bool is_panel_page(const shell::WebviewWindow& webview) {
  return is_panel_page(webview.label(), webview.url());
}

}  // namespace pelmo

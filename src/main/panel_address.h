#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "shell/url.h"
#include "shell/window.h"

namespace pelmo {

// The web application page the main window shows, as built in.
std::string builtin_panel_address();

// The built-in address parsed, once; none if it does not parse.
const std::optional<shell::Url>& builtin_panel_url();

// An address passes when it is absolute, https, and on the built-in address's host (compared after
// parsing, so letter case does not matter; port, path and query are not compared).
bool is_same_host_https(std::string_view address);
bool is_same_host_https(const shell::Url& address);

// The first argument after the program path when it passes the same-host rule, exactly as
// given; otherwise the built-in address.
std::string choose_panel_address(std::span<const std::string> args);

// Whether the web view shows the application's own page: label "main" and an https address on the
// built-in panel host.
bool is_panel_page(const shell::WebviewWindow& webview);
bool is_panel_page(std::string_view label, const std::expected<std::string, std::string>& url);

inline constexpr std::string_view kMainLabel = "main";

}  // namespace pelmo

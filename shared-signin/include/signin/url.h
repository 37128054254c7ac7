#pragma once

#include <pelmo/settings.h>

#include <string>
#include <string_view>

namespace signin {

// The web application's address that turns `ticket` into a browser session and then opens
// `next_path`.
std::string session_url(std::string_view ticket, std::string_view next_path,
                        std::string_view origin = pelmo::settings::kApiOrigin);

// Percent-encodes every byte except A-Z a-z 0-9 - . _ ~ (upper-case hex digits).
std::string url_encode(std::string_view text);

// The path, query and fragment of `address`; always begins with exactly one "/".
std::string next_path_of(std::string_view address);

}  // namespace signin

#pragma once

// Reading the JSON text that a page's script sends through the bridge. Internal to shell.

#include <nlohmann/json.hpp>
#include <string_view>

namespace shell::detail {

// The parsed value, or a discarded one when the text is no JSON. A lone surrogate escape in a
// string ("\ud800", which JSON.stringify writes for half of a pair) reads as U+FFFD.
nlohmann::json read_page_json(std::string_view text);

}  // namespace shell::detail

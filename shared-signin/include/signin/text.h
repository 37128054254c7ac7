#pragma once

#include <string_view>

namespace signin {

bool is_utf8(std::string_view text);

// Drops Unicode white space (not only ASCII blanks) from both ends.
std::string_view trim_space(std::string_view text);

// The JSON library skips a leading byte-order mark, but such a text is not one JSON value.
inline bool starts_with_bom(std::string_view text) { return text.starts_with("\xEF\xBB\xBF"); }

}  // namespace signin

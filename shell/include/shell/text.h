#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace shell {

inline constexpr char32_t kReplacementCharacter = U'\uFFFD';
inline constexpr std::string_view kReplacementCharacterUtf8 = "\xEF\xBF\xBD";

// Decodes the code point that starts at `pos` and moves `pos` past it. Invalid input decodes as
// U+FFFD, one for each maximal ill-formed subsequence, the way lossy UTF-8 decoders do.
char32_t next_code_point(std::string_view text, std::size_t& pos);

// Unicode White_Space.
bool is_white_space(char32_t c);

// `text` in double quotes with quotes, backslashes, tab, CR, LF and NUL written as backslash
// escapes and any other unprintable character as \u{hex}; printable characters, non-ASCII ones
// included, as they are. Valid as a JavaScript string literal.
std::string quoted_form(std::string_view text);

}  // namespace shell

#pragma once

#include <cstddef>
#include <string_view>

namespace pelmo {

inline constexpr char32_t kReplacementCharacter = U'\uFFFD';
inline constexpr std::string_view kReplacementCharacterUtf8 = "\xEF\xBF\xBD";

// Decodes the code point that starts at `pos` and moves `pos` past it. Invalid input decodes as
// U+FFFD, one for each maximal ill-formed subsequence, the way lossy UTF-8 decoders do.
char32_t next_code_point(std::string_view text, std::size_t& pos);

}  // namespace pelmo

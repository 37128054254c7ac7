#pragma once

#include <cstdint>

namespace pelmo {

// Windows language ids: the primary language in the low 10 bits, the sublanguage above them.
inline constexpr std::uint16_t kLangNeutral = 0x00;
inline constexpr std::uint16_t kLangArabic = 0x01;
inline constexpr std::uint16_t kLangEnglish = 0x09;
inline constexpr std::uint16_t kLangPersian = 0x29;

constexpr std::uint32_t primary_language(std::uint32_t language_id) { return language_id & 0x3ff; }

}  // namespace pelmo

/*
 * Checks UTF-8 and trims Unicode white space without copying. Both is_utf8 and trim_space step
 * through the text with decode, which gives one code point and its length in bytes. The trimmed
 * result is a view into the caller's buffer, so that buffer must outlive it.
 */
#include "signin/text.h"

#include <optional>

namespace signin {
namespace {

struct CodePoint {
  char32_t value;
  std::size_t length;
};

// Decodes the code point at the start of `text`; none for a malformed, overlong or surrogate
// sequence.
std::optional<CodePoint> decode(std::string_view text) {
  if (text.empty()) return std::nullopt;
  const auto lead = static_cast<unsigned char>(text[0]);
  std::size_t length;
  char32_t value;
  if (lead < 0x80) return CodePoint{lead, 1};
  if ((lead & 0xE0) == 0xC0) {
    length = 2;
    value = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    value = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    value = lead & 0x07;
  } else {
    return std::nullopt;
  }
  if (text.size() < length) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if ((byte & 0xC0) != 0x80) return std::nullopt;
    value = (value << 6) | (byte & 0x3F);
  }
  // Indexed by length, this is the least value that needs so many bytes: C0 80 decodes to 0 in two
  // bytes, below 0x80, and is refused as overlong. Entries 0 and 1 only fill the places before it.
  static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < kSmallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    return std::nullopt;
  }
  return CodePoint{value, length};
}

bool is_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

}  // namespace

bool is_utf8(std::string_view text) {
  while (!text.empty()) {
    const auto cp = decode(text);
    if (!cp) return false;
    text.remove_prefix(cp->length);
  }
  return true;
}

std::string_view trim_space(std::string_view text) {
  while (true) {
    const auto cp = decode(text);
    if (!cp || !is_space(cp->value)) break;
    text.remove_prefix(cp->length);
  }
  while (!text.empty()) {
    // A code point is at most four bytes; find where the last one starts.
    std::size_t start = text.size() - 1;
    while (start > 0 && text.size() - start < 4 &&
           (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
      --start;
    }
    const auto cp = decode(text.substr(start));
    // The length must reach the end of the text. For a space followed by a stray 0x80, decode
    // takes one byte of the two, so trimming stops and both stay.
    if (!cp || cp->length != text.size() - start || !is_space(cp->value)) break;
    text.remove_suffix(cp->length);
  }
  return text;
}

}  // namespace signin

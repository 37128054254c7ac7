#include "page_json.h"

#include <string>

namespace shell::detail {
namespace {

constexpr std::string_view kReplacementEscape = "\\ufffd";
constexpr std::size_t kEscapeSize = 6;  // \uXXXX

// The UTF-16 unit of the escape "\uXXXX" at `at`, or -1 when none starts there.
int escaped_unit(std::string_view text, std::size_t at) {
  if (at + kEscapeSize > text.size() || text[at] != '\\' || text[at + 1] != 'u') return -1;
  int unit = 0;
  for (std::size_t i = at + 2; i < at + kEscapeSize; ++i) {
    const char c = text[i];
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) return -1;
    unit = unit * 16 + digit;
  }
  return unit;
}

bool is_high_surrogate(int unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(int unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// A backslash in valid JSON starts an escape inside a string, so walking escape by escape never
// mistakes an escaped backslash followed by "u" for the start of one.
std::string lone_surrogates_replaced(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '\\') {
      out += text[i++];
      continue;
    }
    const int unit = escaped_unit(text, i);
    if (unit < 0) {
      out += text.substr(i, 2);
      i += 2;
    } else if (is_high_surrogate(unit) && is_low_surrogate(escaped_unit(text, i + kEscapeSize))) {
      out += text.substr(i, 2 * kEscapeSize);
      i += 2 * kEscapeSize;
    } else if (is_high_surrogate(unit) || is_low_surrogate(unit)) {
      out += kReplacementEscape;
      i += kEscapeSize;
    } else {
      out += text.substr(i, kEscapeSize);
      i += kEscapeSize;
    }
  }
  return out;
}

}  // namespace

nlohmann::json read_page_json(std::string_view text) {
  // Most messages hold no escape at all; they are parsed as they came.
  if (text.find("\\u") == std::string_view::npos)
    return nlohmann::json::parse(text, nullptr, false);
  return nlohmann::json::parse(lone_surrogates_replaced(text), nullptr, false);
}

}  // namespace shell::detail

// The bridge's reading of a page's JSON text against nlohmann's own parser: both read every text
// alike, down to the kind of each number, except that a lone surrogate escape reads as U+FFFD.
// The reference gets that by rewriting such escapes before nlohmann sees the text. Read again with
// long texts beside it, each object that stands for one must read as its text, as nlohmann's
// parser callback puts it in place the moment such an object closes.

#include "page_json.h"

#include <bit>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "check.h"

using nlohmann::json;
using pelmo::fuzz::check;

namespace {

constexpr std::size_t kEscapeSize = 6;
constexpr std::string_view kMarker = "m";
const std::vector<std::string> kLongTexts = {std::string("nul \0 kept", 10), "\xF0\x9F\x98\x80"};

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

bool is_high(int unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low(int unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Escape by escape, so an escaped backslash before "u" is never taken for an escape.
std::string lone_halves_replaced(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const int unit = text[i] == '\\' ? escaped_unit(text, i) : -1;
    std::size_t taken = text[i] == '\\' ? 2 : 1;
    if (unit >= 0) {
      taken = is_high(unit) && is_low(escaped_unit(text, i + kEscapeSize)) ? 2 * kEscapeSize
                                                                           : kEscapeSize;
    }
    if (unit >= 0 && taken == kEscapeSize && (is_high(unit) || is_low(unit))) {
      out += "\\ufffd";
    } else {
      out += text.substr(i, taken);
    }
    i += taken;
  }
  return out;
}

bool same(const json& a, const json& b) {
  if (a.type() != b.type()) return false;
  if (a.is_discarded()) return true;
  if (a.is_array() || a.is_object()) {
    if (a.size() != b.size()) return false;
    for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y) {
      if ((a.is_object() && x.key() != y.key()) || !same(*x, *y)) return false;
    }
    return true;
  }
  if (a.is_number_float()) {
    return std::bit_cast<std::uint64_t>(a.get<double>()) ==
           std::bit_cast<std::uint64_t>(b.get<double>());
  }
  return a == b;
}

// An object of one member named the marker stands for the text its unsigned index names; naming
// none makes the whole text unread, even where a later duplicate key drops the object.
json with_long_texts(std::string_view text) {
  bool unread = false;
  json value = json::parse(
      lone_halves_replaced(text),
      [&](int, json::parse_event_t event, json& parsed) {
        if (event != json::parse_event_t::object_end || parsed.size() != 1 ||
            !parsed.contains(kMarker)) {
          return true;
        }
        const json& index = parsed.at(kMarker);
        if (!index.is_number_unsigned() || index.get<std::uint64_t>() >= kLongTexts.size()) {
          unread = true;
        } else {
          parsed = kLongTexts[index.get<std::size_t>()];
        }
        return true;
      },
      false);
  return unread ? json(json::value_t::discarded) : value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = pelmo::fuzz::text_of(data, size);
  const json read = shell::detail::read_page_json(text);
  const json reference = json::parse(lone_halves_replaced(text), nullptr, false);
  check(same(read, reference), "the page's JSON reads as nlohmann reads it");

  const shell::detail::LongTexts long_texts{kMarker,
                                            [](std::uint64_t index) -> std::optional<std::string> {
                                              if (index >= kLongTexts.size()) return std::nullopt;
                                              return kLongTexts[index];
                                            }};
  check(same(shell::detail::read_page_json(text, &long_texts), with_long_texts(text)),
        "each marker reads as the long text it names");
  return 0;
}

#include "page_json.h"

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace shell::detail {
namespace {

using Json = nlohmann::json;

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD in UTF-8
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::size_t kEscapeSize = 6;  // \uXXXX

bool is_high_surrogate(int unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(int unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void append_utf8(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// True when one of the eight bytes ends a plain run of a string: a control character, a byte
// of a multi-byte sequence, a quote or a backslash.
bool ends_plain_run(std::uint64_t word) {
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  constexpr std::uint64_t kHigh = 0x8080808080808080;
  auto has_zero = [](std::uint64_t v) { return (v - kOnes) & ~v & kHigh; };
  const std::uint64_t control = (word - 0x20 * kOnes) & ~word & kHigh;
  return ((word & kHigh) | control | has_zero(word ^ ('"' * kOnes)) |
          has_zero(word ^ ('\\' * kOnes))) != 0;
}

bool is_plain(unsigned char c) { return c >= 0x20 && c < 0x80 && c != '"' && c != '\\'; }

// One pass over the text straight into the value. The grammar and the values are exactly those
// of nlohmann's own parser (a leading byte order mark, a NUL read as the end of the text, the
// last of duplicate keys, integers that do not fit read as floats, a float that overflows
// refused), except that a lone surrogate escape reads as U+FFFD. Long strings, the bulk of large
// calls, are checked eight bytes at a time and copied once. Containers are kept on a stack of
// our own, so no nesting depth can exhaust the thread's stack.
class PageJsonReader {
 public:
  PageJsonReader(std::string_view text, const LongTexts* long_texts)
      : at_(text.data()), end_(at_ + text.size()), long_texts_(long_texts) {}

  std::optional<Json> read() {
    if (at_ != end_ && static_cast<unsigned char>(*at_) == 0xEF) {
      if (!std::string_view(at_, end_ - at_).starts_with(kByteOrderMark)) return std::nullopt;
      at_ += kByteOrderMark.size();
    }
    Json root;
    Json* slot = &root;
    std::vector<Json*> open;
    for (;;) {
      // `slot` waits for a value; a container that is not empty stays open for its members.
      skip_blanks();
      if (at_ == end_) return std::nullopt;
      bool opened = false;
      switch (*at_) {
        case '{':
          ++at_;
          *slot = Json::object();
          skip_blanks();
          if (at_ != end_ && *at_ == '}') {
            ++at_;
          } else {
            open.push_back(slot);
            slot = member_slot(*slot);
            if (slot == nullptr) return std::nullopt;
            opened = true;
          }
          break;
        case '[':
          ++at_;
          *slot = Json::array();
          skip_blanks();
          if (at_ != end_ && *at_ == ']') {
            ++at_;
          } else {
            open.push_back(slot);
            slot = &slot->get_ref<Json::array_t&>().emplace_back();
            opened = true;
          }
          break;
        case '"': {
          ++at_;
          auto text = read_string();
          if (!text) return std::nullopt;
          *slot = std::move(*text);
          break;
        }
        case 't':
          if (!literal("true")) return std::nullopt;
          *slot = true;
          break;
        case 'f':
          if (!literal("false")) return std::nullopt;
          *slot = false;
          break;
        case 'n':
          if (!literal("null")) return std::nullopt;
          *slot = nullptr;
          break;
        default:
          if (*at_ != '-' && (*at_ < '0' || *at_ > '9')) return std::nullopt;
          if (!read_number(*slot)) return std::nullopt;
          break;
      }
      if (opened) continue;

      // A value is complete: close what it completes, or find the slot of the next member.
      slot = nullptr;
      while (!open.empty() && slot == nullptr) {
        Json& container = *open.back();
        skip_blanks();
        if (at_ == end_) return std::nullopt;
        const char c = *at_++;
        if (c == ',') {
          slot = container.is_object() ? member_slot(container)
                                       : &container.get_ref<Json::array_t&>().emplace_back();
          if (slot == nullptr) return std::nullopt;
        } else if (c == (container.is_object() ? '}' : ']')) {
          if (container.is_object() && !take_long_text(container)) return std::nullopt;
          open.pop_back();
        } else {
          return std::nullopt;
        }
      }
      if (open.empty()) break;
    }
    skip_blanks();
    if (at_ != end_) return std::nullopt;
    return root;
  }

 private:
  // Puts the long text in place of an object that stands for one.
  bool take_long_text(Json& object) const {
    if (long_texts_ == nullptr || object.size() != 1) return true;
    auto& [name, index] = *object.get_ref<Json::object_t&>().begin();
    if (!same_secret(name, long_texts_->marker)) return true;
    if (!index.is_number_unsigned()) return false;
    auto text = long_texts_->fetch(index.get<std::uint64_t>());
    if (!text) return false;
    object = std::move(*text);
    return true;
  }

  // The end of the text is also where a NUL stands between tokens.
  void skip_blanks() {
    while (at_ != end_ && (*at_ == ' ' || *at_ == '\t' || *at_ == '\n' || *at_ == '\r')) ++at_;
    if (at_ != end_ && *at_ == '\0') at_ = end_;
  }

  bool literal(std::string_view word) {
    if (!std::string_view(at_, end_ - at_).starts_with(word)) return false;
    at_ += word.size();
    return true;
  }

  // Reads `"key" :` of an object member and returns where its value goes.
  Json* member_slot(Json& object) {
    skip_blanks();
    if (at_ == end_ || *at_ != '"') return nullptr;
    ++at_;
    auto key = read_string();
    if (!key) return nullptr;
    skip_blanks();
    if (at_ == end_ || *at_ != ':') return nullptr;
    ++at_;
    return &object.get_ref<Json::object_t&>()[std::move(*key)];
  }

  // The UTF-16 unit of "\uXXXX" at `at`, or -1.
  int escaped_unit(const char* at) const {
    if (end_ - at < static_cast<std::ptrdiff_t>(kEscapeSize) || at[0] != '\\' || at[1] != 'u') {
      return -1;
    }
    int unit = 0;
    for (int i = 2; i < static_cast<int>(kEscapeSize); ++i) {
      const int digit = hex_digit(at[i]);
      if (digit < 0) return -1;
      unit = unit * 16 + digit;
    }
    return unit;
  }

  const char* plain_run_end(const char* from) const {
    while (end_ - from >= 8) {
      std::uint64_t word;
      std::memcpy(&word, from, sizeof word);
      if (ends_plain_run(word)) break;
      from += 8;
    }
    while (from != end_ && is_plain(static_cast<unsigned char>(*from))) ++from;
    return from;
  }

  // The length of the well-formed UTF-8 sequence at `at_`, or 0.
  std::size_t utf8_sequence() const {
    const auto byte = [&](std::ptrdiff_t i) {
      return i < end_ - at_ ? static_cast<unsigned char>(at_[i]) : 0;
    };
    const auto in = [](unsigned char c, unsigned char low, unsigned char high) {
      return c >= low && c <= high;
    };
    const unsigned char lead = byte(0);
    if (in(lead, 0xC2, 0xDF)) return in(byte(1), 0x80, 0xBF) ? 2 : 0;
    unsigned char low = 0x80, high = 0xBF;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
    if (in(lead, 0xE0, 0xEF)) return in(byte(1), low, high) && in(byte(2), 0x80, 0xBF) ? 3 : 0;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
    if (in(lead, 0xF0, 0xF4)) {
      return in(byte(1), low, high) && in(byte(2), 0x80, 0xBF) && in(byte(3), 0x80, 0xBF) ? 4 : 0;
    }
    return 0;
  }

  // After the opening quote; leaves `at_` after the closing one.
  std::optional<std::string> read_string() {
    const char* run_end = plain_run_end(at_);
    if (run_end != end_ && *run_end == '"') {
      std::string text(at_, run_end);
      at_ = run_end + 1;
      return text;
    }
    std::string text;
    for (;;) {
      run_end = plain_run_end(at_);
      text.append(at_, run_end);
      at_ = run_end;
      if (at_ == end_) return std::nullopt;
      const auto c = static_cast<unsigned char>(*at_);
      if (c == '"') {
        ++at_;
        return text;
      }
      if (c >= 0x80) {
        const std::size_t size = utf8_sequence();
        if (size == 0) return std::nullopt;
        text.append(at_, size);
        at_ += size;
        continue;
      }
      if (c != '\\') return std::nullopt;  // a control character
      if (!read_escape(text)) return std::nullopt;
    }
  }

  bool read_escape(std::string& text) {
    if (end_ - at_ < 2) return false;
    switch (at_[1]) {
      case '"':
      case '\\':
      case '/':
        text += at_[1];
        break;
      case 'b':
        text += '\b';
        break;
      case 'f':
        text += '\f';
        break;
      case 'n':
        text += '\n';
        break;
      case 'r':
        text += '\r';
        break;
      case 't':
        text += '\t';
        break;
      case 'u': {
        const int unit = escaped_unit(at_);
        if (unit < 0) return false;
        if (is_high_surrogate(unit)) {
          const int low = escaped_unit(at_ + kEscapeSize);
          if (is_low_surrogate(low)) {
            append_utf8(text, 0x10000 + ((static_cast<std::uint32_t>(unit) - 0xD800) << 10) +
                                  (static_cast<std::uint32_t>(low) - 0xDC00));
            at_ += 2 * kEscapeSize;
            return true;
          }
        }
        if (is_high_surrogate(unit) || is_low_surrogate(unit)) {
          text += kReplacement;
        } else {
          append_utf8(text, static_cast<std::uint32_t>(unit));
        }
        at_ += kEscapeSize;
        return true;
      }
      default:
        return false;
    }
    at_ += 2;
    return true;
  }

  std::size_t digits(const char* from) const {
    const char* to = from;
    while (to != end_ && *to >= '0' && *to <= '9') ++to;
    return static_cast<std::size_t>(to - from);
  }

  bool read_number(Json& slot) {
    const char* start = at_;
    const bool negative = *at_ == '-';
    if (negative) ++at_;
    if (at_ == end_ || *at_ < '0' || *at_ > '9') return false;
    at_ += *at_ == '0' ? 1 : digits(at_);
    bool integer = true;
    if (at_ != end_ && *at_ == '.') {
      const std::size_t fraction = digits(at_ + 1);
      if (fraction == 0) return false;
      at_ += 1 + fraction;
      integer = false;
    }
    if (at_ != end_ && (*at_ == 'e' || *at_ == 'E')) {
      ++at_;
      if (at_ != end_ && (*at_ == '+' || *at_ == '-')) ++at_;
      const std::size_t exponent = digits(at_);
      if (exponent == 0) return false;
      at_ += exponent;
      integer = false;
    }
    if (integer) {
      if (negative) {
        std::int64_t value = 0;
        if (std::from_chars(start, at_, value).ec == std::errc()) {
          slot = value;
          return true;
        }
      } else {
        std::uint64_t value = 0;
        if (std::from_chars(start, at_, value).ec == std::errc()) {
          slot = value;
          return true;
        }
      }
    }
    double value = 0;
    if (std::from_chars(start, at_, value).ec != std::errc()) {
      // Out of range: an overflow is refused, an underflow reads as strtod rounds it.
      static const locale_t c_numbers = newlocale(LC_ALL_MASK, "C", nullptr);
      const std::string token(start, at_);
      value = strtod_l(token.c_str(), nullptr, c_numbers);
    }
    if (!std::isfinite(value)) return false;
    slot = value;
    return true;
  }

  const char* at_;
  const char* end_;
  const LongTexts* long_texts_;
};

}  // namespace

bool same_secret(std::string_view given, std::string_view secret) {
  if (given.size() != secret.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < secret.size(); ++i) {
    diff |= static_cast<unsigned char>(given[i] ^ secret[i]);
  }
  return diff == 0;
}

nlohmann::json read_page_json(std::string_view text, const LongTexts* long_texts) {
  auto value = PageJsonReader(text, long_texts).read();
  if (!value) return nlohmann::json(nlohmann::json::value_t::discarded);
  return std::move(*value);
}

}  // namespace shell::detail

// An update chunk's base64 text as the page sends it, checked against a decoder of the same rules
// written the plain way: a whole text first, then its bits.

#include <optional>
#include <string>
#include <vector>

#include "check.h"
#include "update.h"

using pelmo::fuzz::check;

namespace {

std::optional<std::string> reference_decode(std::string_view text) {
  constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  constexpr std::string_view kBlanks = " \t\n\r";
  text = text.substr(0, text.find('='));
  std::vector<bool> bits;
  for (const char c : text) {
    if (kBlanks.find(c) != std::string_view::npos) continue;
    const auto value = kAlphabet.find(c);
    if (value == std::string_view::npos) return std::nullopt;
    for (int bit = 5; bit >= 0; --bit) bits.push_back(((value >> bit) & 1U) != 0);
  }
  std::string bytes;
  for (std::size_t at = 0; at + 8 <= bits.size(); at += 8) {
    unsigned byte = 0;
    for (std::size_t i = 0; i < 8; ++i) byte = (byte << 1U) | (bits[at + i] ? 1U : 0U);
    bytes += static_cast<char>(byte);
  }
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto text = pelmo::fuzz::text_of(data, size);
  const auto decoded = pelmo::decode_base64(text);
  check(decoded == reference_decode(text), "the decoder agrees with the plain reading");
  if (decoded) check(decoded->size() <= text.size() / 4 * 3 + 2, "the bytes fit the text");
  return 0;
}

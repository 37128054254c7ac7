// An extra window's label as the page sends it (the first byte tells a given label from none):
// the label names a window, so it holds only plain characters and is never empty.

#include <algorithm>
#include <optional>
#include <string>

#include "check.h"
#include "window_commands.h"

using pelmo::fuzz::check;

namespace {

bool plain(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::optional<std::string> label;
  if ((data[0] & 1U) != 0) label = std::string(pelmo::fuzz::text_of(data + 1, size - 1));
  const std::string kept = pelmo::window_label(label);
  check(!kept.empty(), "a label is never empty");
  check(kept.size() <= 48, "a label has at most 48 characters");
  check(std::ranges::all_of(kept, plain), "a label has only letters, digits, '_' and '-'");

  std::string plain_part;
  std::ranges::copy_if(label.value_or(""), std::back_inserter(plain_part), plain);
  const std::string expected =
      plain_part.empty() ? std::string(pelmo::kDefaultExtraLabel) : plain_part.substr(0, 48);
  check(kept == expected, "a label is the first plain characters given, or the default");
  return 0;
}

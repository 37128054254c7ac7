// The signed-out stamp as any app of the user, or a crash half-way through a write, left it.

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <string>

#include "check.h"
#include "signin/lock.h"

using pelmo::fuzz::check;

namespace {

std::filesystem::path dir;

// The stamp's rule for plain ASCII text, written out the long way: blanks around, one sign, digits.
std::int64_t expected_stamp(std::string_view text) {
  constexpr std::string_view kBlanks = "\t\n\v\f\r ";
  const auto first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return 0;
  text = text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
  std::string_view digits = text;
  if (digits.starts_with('+') || digits.starts_with('-')) digits.remove_prefix(1);
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return 0;
  // from_chars reads a "-" itself; a "+" it does not know.
  if (text.starts_with('+')) text.remove_prefix(1);
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size() ? value : 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A folder in memory: the disk would set the pace of the whole run.
  char scratch[] = "/dev/shm/pelmo-fuzz-stamp-XXXXXX";
  if (::mkdtemp(scratch) == nullptr) return 1;
  dir = scratch;
  std::atexit([] { std::filesystem::remove_all(dir); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto text = pelmo::fuzz::text_of(data, size);
  std::ofstream(dir / "signed-out-at", std::ios::binary | std::ios::trunc)
      .write(text.data(), static_cast<std::streamsize>(text.size()));
  const std::int64_t stamp = signin::read_signed_out_at(dir);
  const bool ascii = std::ranges::all_of(text, [](char c) { return (c & 0x80) == 0; });
  if (ascii) check(stamp == expected_stamp(text), "an ASCII stamp reads by the stamp's rule");
  return 0;
}

/*
 * Keeps one signed 64-bit stamp as a decimal line in a file of the sign-in folder. Reading asks
 * for no lock, while writing takes the guard and derives the folder from its path. Both claim the
 * folder first; if that fails, a read gives 0 and a write does nothing.
 */
#include <charconv>
#include <string>

#include "os.h"
#include "signin/lock.h"
#include "signin/text.h"

namespace signin {
namespace {

constexpr std::string_view kStampFile = "signed-out-at";

std::int64_t parse_stamp(std::string_view text) {
  text = trim_space(text);
  // from_chars takes a "-" but not a "+", and must not see a sign behind a "+".
  const bool plus = text.starts_with('+');
  if (plus) text.remove_prefix(1);
  const std::size_t digits_from = !plus && text.starts_with('-') ? 1 : 0;
  if (text.size() == digits_from) return 0;
  // With the "+" cut off, "+-5" fails here on its "-" and gives 0.
  for (const char c : text.substr(digits_from)) {
    if (c < '0' || c > '9') return 0;
  }
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A value beyond 64 bits, such as 9223372036854775808, sets ec and gives 0, not a clamped
  // number.
  if (ec != std::errc() || end != text.data() + text.size()) return 0;
  return value;
}

}  // namespace

std::int64_t read_signed_out_at(const std::filesystem::path& dir) {
  if (!detail::claim_private_dir(dir)) return 0;
  const auto content = detail::read_own_file(dir / kStampFile);
  if (!content || !is_utf8(*content)) return 0;
  return parse_stamp(*content);
}

void write_signed_out_at(const LockGuard& held, std::int64_t stamp) {
  const auto dir = held.path().parent_path();
  if (!detail::claim_private_dir(dir)) return;
  detail::write_own_file(dir / kStampFile, std::to_string(stamp) + "\n");
}

}  // namespace signin

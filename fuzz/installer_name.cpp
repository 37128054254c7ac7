// The installer's file name as the page sends it: whatever comes in, the kept name is a plain
// file name inside the download folder, and its kind is read from its ending alone.

#include <algorithm>
#include <array>
#include <string>

#include "check.h"
#include "update.h"

using pelmo::fuzz::check;

namespace {

bool allowed(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_';
}

bool ends_with_lowered(std::string_view name, std::string_view suffix) {
  std::string lowered(name);
  std::ranges::transform(lowered, lowered.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
  });
  return lowered.ends_with(suffix);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto filename = pelmo::fuzz::text_of(data, size);
  const std::string name = pelmo::sanitize_installer_name(filename);
  check(std::ranges::all_of(name, allowed), "only allowed characters are kept");
  check(name.empty() || (name.front() != '.' && name.back() != '.'), "no dot at either end");
  check(name.size() <= filename.size(), "the name is never longer than what was sent");
  check(pelmo::sanitize_installer_name(name) == name, "a kept name keeps as it is");

  static constexpr std::array<std::pair<std::string_view, pelmo::InstallerKind>, 4> kEndings = {{
      {".exe", pelmo::InstallerKind::Exe},
      {".msi", pelmo::InstallerKind::Msi},
      {".appimage", pelmo::InstallerKind::AppImage},
      {".deb", pelmo::InstallerKind::Deb},
  }};
  std::optional<pelmo::InstallerKind> expected;
  for (const auto& [suffix, kind] : kEndings) {
    if (ends_with_lowered(name, suffix)) {
      expected = kind;
      break;
    }
  }
  check(pelmo::installer_kind(name) == expected, "the kind is the name's ending in any case");
  return 0;
}

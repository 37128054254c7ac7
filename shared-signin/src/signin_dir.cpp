#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "signin/lock.h"
#include "signin/text.h"

namespace signin {
namespace {

// The set but empty variable counts as unset.
std::string_view env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// The low 32 bits of 64-bit FNV-1a; the maker's other apps name the folder the same way.
std::uint32_t home_hash(std::string_view home) {
  std::uint32_t hash = 0x84222325;
  for (const char c : home) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x1b3;
  }
  return hash;
}

}  // namespace

std::filesystem::path signin_dir() {
  if (const auto dir = env("PELMO_SIGNIN_DIR"); !dir.empty()) return dir;
  std::filesystem::path base = env("XDG_RUNTIME_DIR");
  // The temporary folder as the environment names it, unchecked: every app of the user must
  // arrive at the same folder whatever is on disk.
  if (base.empty()) base = env("TMPDIR");
  if (base.empty()) base = "/tmp";
  const auto home = env("HOME");
  char name[32];
  std::snprintf(name, sizeof name, "pelmo-signin-%08x",
                static_cast<unsigned>(home_hash(is_utf8(home) ? home : "")));
  return base / name;
}

}  // namespace signin

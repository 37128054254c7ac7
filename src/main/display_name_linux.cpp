#include <array>
#include <cstdlib>
#include <utility>

#include "display_name.h"
#include "language_id.h"

namespace pelmo {

namespace {

// The languages this program speaks; a locale of any other answers as neutral.
constexpr std::array<std::pair<std::string_view, std::uint16_t>, 3> kKnownLanguages{{
    {"ar", kLangArabic},
    {"en", kLangEnglish},
    {"fa", kLangPersian},
}};

std::string_view env(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string_view(value) : std::string_view();
}

// The locale that decides the language of messages, the way gettext picks it.
std::string_view messages_locale() {
  const std::string_view language = env("LANGUAGE");
  if (const std::string_view first = language.substr(0, language.find(':')); !first.empty()) {
    return first;
  }
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    if (const std::string_view value = env(name); !value.empty()) return value;
  }
  return {};
}

}  // namespace

std::uint16_t user_ui_language() {
  // language[_territory][.codeset][@modifier]
  const std::string_view locale = messages_locale();
  const std::string_view language = locale.substr(0, locale.find_first_of("_.@"));
  for (const auto& [code, id] : kKnownLanguages) {
    if (language == code) return id;
  }
  return kLangNeutral;
}

}  // namespace pelmo

#include "boot_language.h"

#include <charconv>

#include "language_id.h"
#include "shell/text.h"

namespace pelmo {

namespace {

// The last white-space separated token; invalid UTF-8 never separates tokens.
std::string_view last_token(std::string_view text) {
  std::string_view token;
  std::size_t token_start = 0;
  bool in_token = false;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    if (shell::is_white_space(shell::next_code_point(text, pos))) {
      if (in_token) token = text.substr(token_start, start - token_start);
      in_token = false;
    } else if (!in_token) {
      token_start = start;
      in_token = true;
    }
  }
  if (in_token) token = text.substr(token_start);
  return token;
}

}  // namespace

std::vector<std::string> installer_language_candidates(std::optional<std::string_view> publisher,
                                                       std::string_view identifier) {
  std::vector<std::string> candidates;
  if (publisher) candidates.emplace_back(*publisher);
  if (const std::size_t first_dot = identifier.find('.'); first_dot != std::string_view::npos) {
    const std::string_view rest = identifier.substr(first_dot + 1);
    candidates.emplace_back(rest.substr(0, rest.find('.')));
  }
  return candidates;
}

std::vector<std::string> installer_language_query(std::string_view candidate,
                                                  std::string_view product_folder) {
  std::string key = "HKCU\\Software\\";
  key += candidate;
  key += '\\';
  key += product_folder;
  return {"query", std::move(key), "/v", "Installer Language"};
}

std::optional<std::uint32_t> parse_installer_language(std::string_view output) {
  std::string_view token = last_token(output);
  if (token.starts_with('+')) token.remove_prefix(1);
  if (token.empty()) return std::nullopt;
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value);
  if (error != std::errc{} || end != token.data() + token.size()) return std::nullopt;
  return value;
}

std::optional<std::string_view> boot_language_for(std::uint32_t language_id) {
  switch (primary_language(language_id)) {
    case kLangPersian:
      return "fa";
    case kLangEnglish:
      return "en";
    case kLangArabic:
      return "ar";
    default:
      return std::nullopt;
  }
}

std::optional<std::string> boot_language(std::optional<std::string_view> publisher,
                                         std::string_view identifier,
                                         std::string_view product_name) {
  for (const std::string& candidate : installer_language_candidates(publisher, identifier)) {
    const std::optional<std::string> output =
        run_registry_query(installer_language_query(candidate, product_name));
    if (!output) continue;
    // A recorded number settles it, even one of a language the page does not know.
    if (const auto language_id = parse_installer_language(*output)) {
      if (const auto language = boot_language_for(*language_id)) return std::string(*language);
      return std::nullopt;
    }
  }
  return std::nullopt;
}

}  // namespace pelmo

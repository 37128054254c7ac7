// The offline page, built from the display name and the panel address (which the command line
// chooses): nothing of either may become markup or script.

#include "offline_page.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "check.h"

using pelmo::fuzz::check;

namespace {

// The characters that open or close markup, an attribute value or a character reference.
std::size_t markup_count(std::string_view html) {
  return std::ranges::count_if(html, [](char c) { return c == '<' || c == '>' || c == '"'; });
}

std::string html_unescape(std::string_view text) {
  static constexpr std::pair<std::string_view, char> kReferences[] = {
      {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}};
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    bool replaced = false;
    for (const auto& [reference, c] : kReferences) {
      if (text.substr(i).starts_with(reference)) {
        out += c;
        i += reference.size();
        replaced = true;
        break;
      }
    }
    if (!replaced) out += text[i++];
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < sizeof(int)) return 0;
  int status = 0;
  std::memcpy(&status, data, sizeof status);
  const auto [name, address] =
      pelmo::fuzz::split_at(pelmo::fuzz::text_of(data + sizeof status, size - sizeof status), '\0');

  for (std::string_view text : {name, address}) {
    const std::string escaped = pelmo::html_escape(text);
    check(markup_count(escaped) == 0, "escaped text holds no markup character");
    // Every "&" left stands for itself, so the page shows (and retries) the text as given.
    check(html_unescape(escaped) == text, "escaped text reads back as the text");
  }

  static const std::size_t kTemplateMarkup = markup_count(pelmo::offline_page_html("", "", 0));
  const std::string page = pelmo::offline_page_html(name, address, status);
  check(markup_count(page) == kTemplateMarkup, "the page has only its own markup");
  return 0;
}

#include "offline_page.h"

#include <gtest/gtest.h>

#include <string>

namespace pelmo {
namespace {

TEST(HtmlEscape, ReplacesTheAmpersandFirst) {
  const struct {
    std::string_view text;
    std::string_view expected;
  } cases[] = {
      {"&<>\"", "&amp;&lt;&gt;&quot;"},
      {"&amp;", "&amp;amp;"},
      {"<", "&lt;"},
      {"\"&lt;\"", "&quot;&amp;lt;&quot;"},
      {"it's", "it's"},
      {"تیرشان", "تیرشان"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(html_escape(c.text), c.expected) << c.text;
  }
}

TEST(OfflinePage, ShownForFailedNavigationsThatWereNotCancelled) {
  const struct {
    bool is_success;
    int web_error_status;
    bool shown;
  } cases[] = {
      {true, 0, false},  {true, 14, false}, {false, kWebErrorStatusOperationCanceled, false},
      {false, 0, true},  {false, 2, true},  {false, 13, true},
      {false, 15, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(navigation_shows_offline_page(c.is_success, c.web_error_status), c.shown)
        << c.is_success << " " << c.web_error_status;
  }
}

// What a browser's getAttribute gives for an attribute written by html_escape.
std::string attribute_value(const std::string& page, std::string_view name) {
  const std::string open = " " + std::string(name) + "=\"";
  const std::size_t start = page.find(open);
  if (start == std::string::npos) return {};
  const std::size_t begin = start + open.size();
  std::string raw = page.substr(begin, page.find('"', begin) - begin);
  std::string value;
  for (std::size_t i = 0; i < raw.size();) {
    bool replaced = false;
    for (const auto& [reference, c] : {std::pair{"&amp;", '&'}, std::pair{"&lt;", '<'},
                                       std::pair{"&gt;", '>'}, std::pair{"&quot;", '"'}}) {
      if (std::string_view(raw).substr(i).starts_with(reference)) {
        value += c;
        i += std::string_view(reference).size();
        replaced = true;
        break;
      }
    }
    if (!replaced) value += raw[i++];
  }
  return value;
}

TEST(OfflinePage, ShowsTheEscapedNameAndErrorLine) {
  const std::string page = offline_page_html("A&B <x>", "https://localhost/app/x", 7);
  EXPECT_TRUE(page.starts_with("<!doctype html>\n<html lang=\"fa\" dir=\"rtl\">"));
  EXPECT_NE(page.find("<title>A&amp;B &lt;x&gt;</title>"), std::string::npos);
  EXPECT_NE(page.find("<h1>A&amp;B &lt;x&gt;</h1>"), std::string::npos);
  EXPECT_NE(page.find("<small>کدِ خطا · error 7</small>"), std::string::npos);
  EXPECT_EQ(page.find("A&B"), std::string::npos);
}

TEST(OfflinePage, RetryAttributeCarriesTheExactAddress) {
  for (const std::string_view address :
       {"https://localhost:47321/app/brisko-local?standalone=1&sv=1.0.0.7",
        "https://h/app/x?q=\"<a>\"&amp;"}) {
    const std::string page = offline_page_html("Tirashan", address, 2);
    EXPECT_EQ(attribute_value(page, "data-retry"), address);
  }
}

}  // namespace
}  // namespace pelmo

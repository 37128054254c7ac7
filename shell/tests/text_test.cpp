#include "shell/text.h"

#include <gtest/gtest.h>

#include <string>

namespace shell {
namespace {

using namespace std::string_literals;

constexpr std::string_view kPanelAddress =
    "https://localhost:47321/app/brisko-local?standalone=1&sv=1.0.0.7";

TEST(QuotedForm, WritesAJavaScriptStringLiteral) {
  const struct {
    std::string text;
    std::string expected;
  } cases[] = {
      {"", R"("")"},
      {std::string(kPanelAddress), "\"" + std::string(kPanelAddress) + "\""},
      {R"(say "hi")", R"("say \"hi\"")"},
      {R"(C:\dir)", R"("C:\\dir")"},
      {"a\tb\rc\nd", R"("a\tb\rc\nd")"},
      {"it's", R"("it's")"},
      {"\0"s, R"("\0")"},
      {"\0x"s, R"("\0x")"},
      // "\07" would be an octal escape.
      {"\0"s
       "7",
       R"("\u{0}7")"},
      {"\x01\x1f\x7f", R"("\u{1}\u{1f}\u{7f}")"},
      {"\u0085\u00ad\u200c\u2028\u2029\ufeff", R"("\u{85}\u{ad}\u{200c}\u{2028}\u{2029}\u{feff}")"},
      {"تیرشان · 📡", "\"تیرشان · 📡\""},
      {"\xff", "\"\uFFFD\""},
      {"a\xE2\x80", "\"a\uFFFD\""},
      {"\xED\xA0\x80", "\"\uFFFD\uFFFD\uFFFD\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(quoted_form(c.text), c.expected) << c.text;
  }
}

TEST(Utf8, LossyDecodingGivesOneReplacementPerIllFormedRun) {
  const std::string text = "a\xff\xE2\x80z\xF0\x9F\x93\xA1";
  std::u32string decoded;
  for (std::size_t pos = 0; pos < text.size();) decoded += next_code_point(text, pos);
  EXPECT_EQ(decoded, U"a\uFFFD\uFFFDz\U0001F4E1");
}

}  // namespace
}  // namespace shell

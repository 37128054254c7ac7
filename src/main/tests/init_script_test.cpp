#include "init_script.h"

#include <gtest/gtest.h>
#include <pelmo/settings.h>

#include <string>

#include "page_script.h"

namespace pelmo {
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

TEST(InitScript, MainWindowSetsPanelAddressAndBootLanguageBeforeThePageScript) {
  for (const std::string_view language : {"", "fa", "en", "ar"}) {
    EXPECT_EQ(main_window_init_script(kPanelAddress, language),
              "window.__PM_PANEL_URL=\"" + std::string(kPanelAddress) +
                  "\";\nwindow.__PM_BOOT_LANG=\"" + std::string(language) + "\";\n" +
                  std::string(page_script()));
  }
}

TEST(InitScript, ExtraWindowSetsOnlyThePanelAddress) {
  EXPECT_EQ(extra_window_init_script(kPanelAddress), "window.__PM_PANEL_URL=\"" +
                                                         std::string(kPanelAddress) + "\";\n" +
                                                         std::string(page_script()));
}

TEST(PageScript, TrustsTheBuildsMakerDomain) {
  const std::string_view script = page_script();
  EXPECT_NE(script.find("\"" + std::string(settings::kMakerDomain) + "\""), std::string_view::npos);
  EXPECT_EQ(script.find('@'), std::string_view::npos);
}

}  // namespace
}  // namespace pelmo

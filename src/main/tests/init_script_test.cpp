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

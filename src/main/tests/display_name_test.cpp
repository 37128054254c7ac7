#include "display_name.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <optional>
#include <string>

#include "language_id.h"

namespace pelmo {
namespace {

TEST(DisplayName, BothFormsHaveTheirByteLengths) {
  EXPECT_EQ(kLatinDisplayName.size(), 8u);
  EXPECT_EQ(kPersianDisplayName.size(), 12u);
}

TEST(DisplayName, PersianOnlyForPrimaryLanguagePersian) {
  const struct {
    std::uint16_t ui_language;
    std::string_view expected;
  } cases[] = {
      {0x0429, kPersianDisplayName},  // Persian (Iran)
      {0x0829, kPersianDisplayName},  // any other sublanguage of Persian
      {0x0029, kPersianDisplayName}, {0x0401, kLatinDisplayName},  // Arabic (Saudi Arabia)
      {0x0409, kLatinDisplayName},                                 // English (United States)
      {0x048C, kLatinDisplayName},                                 // Dari: another primary language
      {0x0000, kLatinDisplayName},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(display_name_for(c.ui_language), c.expected) << c.ui_language;
  }
}

constexpr std::array<const char*, 4> kLocaleVariables = {"LANGUAGE", "LC_ALL", "LC_MESSAGES",
                                                         "LANG"};
using Locale = std::array<const char*, 4>;  // values of kLocaleVariables; nullptr: unset

class UiLanguage : public ::testing::Test {
 protected:
  void SetUp() override {
    for (std::size_t i = 0; i < kLocaleVariables.size(); ++i) {
      if (const char* value = std::getenv(kLocaleVariables[i])) saved_[i] = value;
    }
  }
  void TearDown() override { set(saved_); }

  static void set(const std::array<std::optional<std::string>, 4>& values) {
    for (std::size_t i = 0; i < kLocaleVariables.size(); ++i) {
      if (values[i]) {
        setenv(kLocaleVariables[i], values[i]->c_str(), 1);
      } else {
        unsetenv(kLocaleVariables[i]);
      }
    }
  }
  static void set(const Locale& locale) {
    std::array<std::optional<std::string>, 4> values;
    for (std::size_t i = 0; i < locale.size(); ++i) {
      if (locale[i]) values[i] = locale[i];
    }
    set(values);
  }

  std::array<std::optional<std::string>, 4> saved_;
};

TEST_F(UiLanguage, FollowsTheMessagesLocaleOfTheEnvironment) {
  const struct {
    Locale locale;
    bool persian;
  } cases[] = {
      {{nullptr, nullptr, nullptr, "fa_IR.UTF-8"}, true},
      {{nullptr, nullptr, nullptr, "fa_AF"}, true},
      {{nullptr, nullptr, nullptr, "fa"}, true},
      {{nullptr, nullptr, nullptr, "fa_IR@calendar"}, true},
      {{nullptr, nullptr, nullptr, "en_US.UTF-8"}, false},
      {{nullptr, nullptr, nullptr, "ar_EG.UTF-8"}, false},
      {{nullptr, nullptr, nullptr, "farsi"}, false},
      {{nullptr, nullptr, nullptr, "C"}, false},
      {{nullptr, nullptr, nullptr, "POSIX"}, false},
      {{nullptr, nullptr, nullptr, nullptr}, false},
      // The first entry of LANGUAGE, then LC_ALL, LC_MESSAGES and LANG: the first set one wins.
      {{"fa:en", nullptr, nullptr, "en_US.UTF-8"}, true},
      {{"en:fa", nullptr, nullptr, "fa_IR.UTF-8"}, false},
      {{nullptr, "C", "fa_IR.UTF-8", "fa_IR.UTF-8"}, false},
      {{nullptr, "fa_IR.UTF-8", "en_US.UTF-8", "en_US.UTF-8"}, true},
      {{nullptr, nullptr, "fa_IR.UTF-8", "en_US.UTF-8"}, true},
      {{nullptr, nullptr, "en_US.UTF-8", "fa_IR.UTF-8"}, false},
      {{"", "", "", "fa_IR.UTF-8"}, true},
  };
  for (const auto& c : cases) {
    set(c.locale);
    const std::uint16_t language = user_ui_language();
    EXPECT_EQ(primary_language(language) == kLangPersian, c.persian)
        << (c.locale[0] ? c.locale[0] : "-") << " " << (c.locale[1] ? c.locale[1] : "-") << " "
        << (c.locale[2] ? c.locale[2] : "-") << " " << (c.locale[3] ? c.locale[3] : "-");
    EXPECT_EQ(display_name(), c.persian ? kPersianDisplayName : kLatinDisplayName);
  }
}

}  // namespace
}  // namespace pelmo

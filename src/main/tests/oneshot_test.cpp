#include "oneshot.h"

#include <gtest/gtest.h>

namespace pelmo {
namespace {

TEST(Oneshot, ModeOfTheArguments) {
  struct Case {
    std::vector<std::string> args;
    std::optional<OneshotMode> mode;
  };
  const Case cases[] = {
      {{"prog"}, std::nullopt},
      {{"prog", "https://host/app/x"}, std::nullopt},
      {{"prog", "--pelmo-signin-state"}, OneshotMode::SigninState},
      {{"prog", "--pelmo-signout"}, OneshotMode::Signout},
      {{"prog", "https://host/app/x", "--pelmo-signout"}, OneshotMode::Signout},
      // The state report wins whatever the order.
      {{"prog", "--pelmo-signout", "--pelmo-signin-state"}, OneshotMode::SigninState},
      {{"prog", "--pelmo-signin-state", "--pelmo-signout"}, OneshotMode::SigninState},
      // Only the exact, whole argument counts.
      {{"prog", "--PELMO-SIGNOUT"}, std::nullopt},
      {{"prog", "--pelmo-signout=1"}, std::nullopt},
      {{"prog", "--pelmo-signin-state=yes"}, std::nullopt},
      {{"prog", " --pelmo-signout"}, std::nullopt},
      {{"prog", "-pelmo-signout"}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    EXPECT_EQ(oneshot_mode_of(c.args), c.mode);
  }
}

}  // namespace
}  // namespace pelmo

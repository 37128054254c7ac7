/*
 * Tests the switch in two halves: a table of values goes straight to the decision, then real
 * changes to the process environment show that no answer is kept between calls.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "pelmo/signin_switch.h"

namespace pelmo {
namespace {

TEST(SharedSigninSwitch, OnlyASingleZeroTurnsItOff) {
  struct Case {
    std::optional<std::string> value;
    bool on;
  };
  const Case cases[] = {
      {std::nullopt, true}, {"", true},
      {"   ", true},        {"0", false},
      {" 0 ", false},       {"\t0\n", false},
      {"\r\n0\v\f", false}, {"\u00a00\u3000", false},  // Unicode white space is trimmed too
      {"00", true},         {"0 0", true},
      {"false", true},      {"off", true},
      {"no", true},         {"1", true},
      {"\xff", true},   // not valid UTF-8
      {"0\xff", true},  // not valid UTF-8
  };
  for (const auto& c : cases) {
    // The view handed over points into the table's own string, which outlives the call.
    EXPECT_EQ(shared_signin_enabled_for(c.value), c.on) << (c.value ? *c.value : "<unset>");
  }
}

TEST(SharedSigninSwitch, ReadsTheEnvironmentAfreshEachTime) {
  // Cleared first, since a value inherited from whoever runs the tests would otherwise decide this
  // expectation.
  unsetenv("PELMO_SHARED_SIGNIN");
  EXPECT_TRUE(shared_signin_enabled());
  setenv("PELMO_SHARED_SIGNIN", " 0", 1);
  EXPECT_FALSE(shared_signin_enabled());
  setenv("PELMO_SHARED_SIGNIN", "1", 1);
  EXPECT_TRUE(shared_signin_enabled());
  unsetenv("PELMO_SHARED_SIGNIN");
}

}  // namespace
}  // namespace pelmo

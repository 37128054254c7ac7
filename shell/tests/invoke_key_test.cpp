#include <gtest/gtest.h>

#include <array>

#include "shell/app.h"

namespace shell {
namespace {

constexpr std::string_view kZ85Alphabet =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";

TEST(Z85, PublishedTestVector) {
  const std::array<std::uint8_t, 8> bytes = {0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
  EXPECT_EQ(z85_encode(bytes), "HelloWorld");
}

TEST(Z85, EdgesOfTheAlphabet) {
  const std::array<std::uint8_t, 8> bytes = {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(z85_encode(bytes), "00000%nSc0");
  EXPECT_EQ(z85_encode(std::span<const std::uint8_t>()), "");
}

TEST(Z85, RefusesLengthsThatAreNotWholeGroups) {
  const std::array<std::uint8_t, 5> bytes = {1, 2, 3, 4, 5};
  EXPECT_FALSE(z85_encode(bytes));
  EXPECT_FALSE(z85_encode(std::span(bytes).first(3)));
}

TEST(InvokeKey, TwentyZ85CharactersAndFreshEachDraw) {
  const std::string first = draw_invoke_key();
  const std::string second = draw_invoke_key();
  EXPECT_EQ(first.size(), 20u);
  EXPECT_EQ(first.find_first_not_of(kZ85Alphabet), std::string::npos) << first;
  EXPECT_NE(first, second);
  EXPECT_EQ(Builder::make_default().take().invoke_key.size(), 20u);
}

TEST(Builder, TestCertificateHostWithoutPort) {
  auto builder = Builder::make_default();
  auto parts = std::move(builder.trust_test_certificate("/c.pem", "localhost:47321")).take();
  EXPECT_EQ(parts.test_cert_path, "/c.pem");
  EXPECT_EQ(parts.test_cert_host, "localhost");
  Builder v6;
  EXPECT_EQ(std::move(v6.trust_test_certificate("/c.pem", "[::1]:1")).take().test_cert_host,
            "[::1]");
}

}  // namespace
}  // namespace shell

#include "shell/url.h"

#include <gtest/gtest.h>

namespace shell {
namespace {

struct UrlCase {
  const char* input;
  const char* normalised;  // nullptr: refused
  const char* origin;
};

class UrlParse : public testing::TestWithParam<UrlCase> {};

TEST_P(UrlParse, NormalisesOrRefuses) {
  const UrlCase& c = GetParam();
  auto url = Url::parse(c.input);
  if (c.normalised == nullptr) {
    EXPECT_FALSE(url) << c.input;
    return;
  }
  ASSERT_TRUE(url) << c.input;
  EXPECT_EQ(url->to_string(), c.normalised);
  EXPECT_EQ(url->origin(), c.origin);
}

INSTANTIATE_TEST_SUITE_P(
    Table, UrlParse,
    testing::Values(
        UrlCase{"HTTPS://App.Pelmo.Example/Path", "https://app.pelmo.example/Path",
                "https://app.pelmo.example"},
        UrlCase{"https://app.pelmo.example", "https://app.pelmo.example/",
                "https://app.pelmo.example"},
        UrlCase{"http://h:80/", "http://h/", "http://h"},
        UrlCase{"https://h:443/x", "https://h/x", "https://h"},
        UrlCase{"https://h:80/x", "https://h:80/x", "https://h:80"},
        UrlCase{"http://localhost:47321", "http://localhost:47321/", "http://localhost:47321"},
        UrlCase{"https://h/a/./b/../c", "https://h/a/c", "https://h"},
        UrlCase{"https://h/a/b/../../../x", "https://h/x", "https://h"},
        UrlCase{"https://h/p?q=1#frag", "https://h/p?q=1#frag", "https://h"},
        UrlCase{"https://h/p?#", "https://h/p?#", "https://h"},
        UrlCase{"https://[::1]:8443/", "https://[::1]:8443/", "https://[::1]:8443"},
        UrlCase{"shell://localhost/index.html", "shell://localhost/index.html",
                "shell://localhost"},
        UrlCase{"file:///tmp/x", "file:///tmp/x", "null"},
        UrlCase{"about:blank", "about:blank", "null"}, UrlCase{"x:/a/..//b", "x:/.//b", "null"},
        UrlCase{"/relative/path", nullptr, nullptr}, UrlCase{"app.pelmo.example", nullptr, nullptr},
        UrlCase{"", nullptr, nullptr}, UrlCase{"https://h:99999/", nullptr, nullptr},
        UrlCase{"https://h/a b", nullptr, nullptr},
        UrlCase{"https://evil.example\\@app.pelmo.example/", nullptr, nullptr}));

TEST(Url, UserInfoIsNotTheHost) {
  auto url = Url::parse("https://app.pelmo.example@evil.example/");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->host, "evil.example");
}

}  // namespace
}  // namespace shell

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
        // What the web view leaves raw in a query and a fragment stays so.
        UrlCase{"https://h/app/brisko-local?step=2&a[]=1",
                "https://h/app/brisko-local?step=2&a[]=1", "https://h"},
        UrlCase{"https://h/p?d=50%", "https://h/p?d=50%", "https://h"},
        UrlCase{"https://h/p#x|y", "https://h/p#x|y", "https://h"},
        UrlCase{"https://h/p?f=a|b&q={x}^\\`", "https://h/p?f=a|b&q={x}^\\`", "https://h"},
        UrlCase{"https://h/p?q=%zz#a^b%#[]{}", "https://h/p?q=%zz#a^b%#[]{}", "https://h"},
        // What it encodes is encoded the same way.
        UrlCase{"https://h/p?q=it's a\"<>#f g`<", "https://h/p?q=it%27s%20a%22%3C%3E#f%20g%60%3C",
                "https://h"},
        UrlCase{"https://h/\u00e9?\u00e9#\u00e9", "https://h/%C3%A9?%C3%A9#%C3%A9", "https://h"},
        UrlCase{"https://h/a b{c}", "https://h/a%20b%7Bc%7D", "https://h"},
        // The path is written in RFC 3986's form, where the web view leaves "|" raw.
        UrlCase{"https://h/a|b", "https://h/a%7Cb", "https://h"},
        // Tabs, newlines, surrounding spaces, backslashes and extra slashes.
        UrlCase{" \thttps://h/p\n ", "https://h/p", "https://h"},
        UrlCase{"https://app.pel\tmo.exa\nmple/", "https://app.pelmo.example/",
                "https://app.pelmo.example"},
        UrlCase{"https:\\\\h\\a\\b?c\\d", "https://h/a/b?c\\d", "https://h"},
        UrlCase{"https:h/x", "https://h/x", "https://h"},
        UrlCase{"https:///h/x", "https://h/x", "https://h"},
        UrlCase{"https://evil.example\\@app.pelmo.example/",
                "https://evil.example/@app.pelmo.example/", "https://evil.example"},
        // Hosts: IDNA, percent-escapes, a trailing dot, IPv4 numbers.
        UrlCase{"HTTPS://B\u00dcCHER.Example/", "https://xn--bcher-kva.example/",
                "https://xn--bcher-kva.example"},
        UrlCase{"https://XN--BCHER-KVA.example/", "https://xn--bcher-kva.example/",
                "https://xn--bcher-kva.example"},
        UrlCase{"https://\uff41pp.pelmo.example/", "https://app.pelmo.example/",
                "https://app.pelmo.example"},
        UrlCase{"https://\u0430pp.pelmo.example/", "https://xn--pp-6kc.pelmo.example/",
                "https://xn--pp-6kc.pelmo.example"},
        UrlCase{"https://%41pp%2Epelmo%2eexample/", "https://app.pelmo.example/",
                "https://app.pelmo.example"},
        UrlCase{"https://a`b{c}\"d/", "https://a`b{c}\"d/", "https://a`b{c}\"d"},
        UrlCase{"https://6%60/", "https://6`/", "https://6`"},
        UrlCase{"https://app.pelmo.example./", "https://app.pelmo.example./",
                "https://app.pelmo.example."},
        UrlCase{"https://0x7f.1/", "https://127.0.0.1/", "https://127.0.0.1"},
        UrlCase{"https://2130706433:8443/", "https://127.0.0.1:8443/", "https://127.0.0.1:8443"},
        UrlCase{"https://h:/x", "https://h/x", "https://h"},
        UrlCase{"https://h:0443/", "https://h/", "https://h"},
        UrlCase{"ftp://h:21/", "ftp://h/", "ftp://h"},
        UrlCase{"https://1.2.3.256/", nullptr, nullptr}, UrlCase{"https://h.1/", nullptr, nullptr},
        UrlCase{"https://h%2F.example/", nullptr, nullptr},
        UrlCase{"https://app.pelmo.example%40evil.example/", nullptr, nullptr},
        UrlCase{"https://h%00/", nullptr, nullptr},
        UrlCase{"https://xn--zz.example/", nullptr, nullptr}, UrlCase{"https://", nullptr, nullptr},
        UrlCase{"https://u@/x", nullptr, nullptr}));

// Whatever the user information holds, the host is what follows its last "@", and nothing after
// the authority's end counts.
TEST(Url, UserInfoIsNotTheHost) {
  for (const char* text :
       {"https://app.pelmo.example@evil.example/", "https://app.pelmo.example:443@evil.example/",
        "https://a@app.pelmo.example@evil.example/", "https://app pelmo[]|^@evil.example/",
        "https://evil.example#@app.pelmo.example/", "https://evil.example?@app.pelmo.example/",
        "https://evil.example\\@app.pelmo.example/", "https://evil.example/@app.pelmo.example/"}) {
    auto url = Url::parse(text);
    ASSERT_TRUE(url) << text;
    EXPECT_EQ(url->host, "evil.example") << text;
  }
}

}  // namespace
}  // namespace shell

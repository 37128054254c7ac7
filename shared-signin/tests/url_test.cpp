/*
 * Pins the exact text of the address that opens a session: next_path_of reduces a full address to
 * a path, and session_url puts such a path, escaped like the output of url_encode, after the
 * ticket.
 */
#include <gtest/gtest.h>
#include <signin/url.h>

namespace signin {
namespace {

TEST(SessionUrl, JoinsOriginTicketAndNextPath) {
  // The & inside the path becomes %26, so sv stays part of next instead of turning into a
  // parameter of its own.
  EXPECT_EQ(session_url("t+k/1", "/app/x?standalone=1&sv=1.0.0.7", "https://host.example"),
            "https://host.example/api/sso/session?ticket=t%2Bk%2F1"
            "&next=%2Fapp%2Fx%3Fstandalone%3D1%26sv%3D1.0.0.7");
  EXPECT_EQ(session_url("", "/"),
            std::string(pelmo::settings::kApiOrigin) + "/api/sso/session?ticket=&next=%2F");
}

TEST(SessionUrl, UrlEncode) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"AZaz09-._~", "AZaz09-._~"},
      {"/app/x?a=1&b=2", "%2Fapp%2Fx%3Fa%3D1%26b%3D2"},
      {"a b", "a%20b"},
      {"\xC3\xA9", "%C3%A9"},
      {"%+#", "%25%2B%23"},
      {std::string("\0\x7f\xff", 3), "%00%7F%FF"},
  };
  for (const auto& [text, encoded] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(url_encode(text), encoded);
  }
}

TEST(SessionUrl, NextPathOf) {
  const std::pair<std::string, std::string> cases[] = {
      {"https://host/app/x?standalone=1&sv=1.0.0.7", "/app/x?standalone=1&sv=1.0.0.7"},
      {"https://host", "/"},
      {"https://host?x=1", "/?x=1"},
      {"https://host#top", "/#top"},
      {"https://host///a", "/a"},
      {"https://host//", "/"},
      {"//a/b", "/a/b"},
      {"  https://host/a \n", "/a"},
      {"\xE3\x80\x80https://host/a\xC2\xA0", "/a"},
      {"host/a", "/a"},
      {"/a/b", "/a/b"},
      {"a?b", "/?b"},
      {"host", "/"},
      {"", "/"},
      {"   ", "/"},
      {"a?u=x://h/p", "/p"},
      {"s://h/p?u=x://y", "/p?u=x://y"},
      {"https://host/a/../b/%2e?q=%20#f", "/a/../b/%2e?q=%20#f"},
      {"https://host?a//b", "/?a//b"},
  };
  for (const auto& [address, path] : cases) {
    SCOPED_TRACE(address);
    EXPECT_EQ(next_path_of(address), path);
  }
}

}  // namespace
}  // namespace signin

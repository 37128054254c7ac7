#include "panel_address.h"

#include <gtest/gtest.h>
#include <pelmo/settings.h>

#include <string>
#include <vector>

namespace pelmo {
namespace {

const std::string kHost(settings::kPanelHost);

TEST(PanelAddress, BuiltInAddressIsHttpsOnThePanelHost) {
  EXPECT_EQ(builtin_panel_address(),
            "https://" + kHost + "/app/brisko-local?standalone=1&sv=1.0.0.7");
}

TEST(PanelAddress, FirstArgumentReplacesItOnlyOnTheSameHost) {
  std::string upper_host;
  for (char c : kHost) upper_host += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    std::vector<std::string> args;
    std::string chosen;
  };
  auto same = [](const char* rest) { return "https://" + kHost + rest; };
  const std::string other = same("/other/page");
  const std::string shouting = "HTTPS://" + upper_host + "/app/x";
  const Case cases[] = {
      {{"prog"}, builtin_panel_address()},
      {{"prog", other}, other},
      {{"prog", other, "https://elsewhere.example/"}, other},
      {{"prog", shouting}, shouting},  // kept as given
      // What the web view reads and opens as it is, though strict RFC 3986 forbids it.
      {{"prog", same("/app/x?a[]=1")}, same("/app/x?a[]=1")},
      {{"prog", same("/app/x?f=a|b")}, same("/app/x?f=a|b")},
      {{"prog", same("/app/x?q={x}")}, same("/app/x?q={x}")},
      {{"prog", same("/app/x#a^b")}, same("/app/x#a^b")},
      {{"prog", same("/app/x?q=%zz")}, same("/app/x?q=%zz")},
      {{"prog", same("/app/x?q=a b")}, same("/app/x?q=a b")},
      {{"prog", "http://" + kHost + "/app/x"}, builtin_panel_address()},
      {{"prog", "https://elsewhere.example/app/x"}, builtin_panel_address()},
      {{"prog", "https://sub." + kHost + "/app/x"}, builtin_panel_address()},
      {{"prog", "https://" + kHost + "@elsewhere.example/app/x"}, builtin_panel_address()},
      {{"prog", "https://elsewhere.example\\@" + kHost + "/app/x"}, builtin_panel_address()},
      {{"prog", "https://elsewhere.example#@" + kHost + "/app/x"}, builtin_panel_address()},
      {{"prog", "--foo"}, builtin_panel_address()},
      {{"prog", "/app/x"}, builtin_panel_address()},
      {{"prog", ""}, builtin_panel_address()},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(choose_panel_address(c.args), c.chosen) << (c.args.size() > 1 ? c.args[1] : "");
  }
}

TEST(PanelAddress, OwnPageNeedsTheMainLabelAndAnHttpsPageOnTheHost) {
  struct Case {
    std::string label;
    std::expected<std::string, std::string> url;
    bool own;
  };
  const Case cases[] = {
      {"main", "https://" + kHost + "/app/brisko-local?standalone=1", true},
      {"main", "https://" + kHost + "/anything#else", true},
      // Addresses as the web view reports them.
      {"main", "https://" + kHost + "/app/brisko-local?step=2&a[]=1", true},
      {"main", "https://" + kHost + "/app/brisko-local?d=50%", true},
      {"main", "https://" + kHost + "/app/brisko-local#x|y", true},
      {"pelmo-game", "https://" + kHost + "/app/brisko-local", false},
      {"main ", "https://" + kHost + "/", false},
      {"main", "http://" + kHost + "/", false},
      {"main", "https://elsewhere.example/", false},
      {"main", "about:blank", false},  // the offline page
      {"main", std::unexpected(std::string("the window is gone")), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_panel_page(c.label, c.url), c.own) << c.label << " " << c.url.value_or("-");
  }
}

}  // namespace
}  // namespace pelmo

// Addresses from the command line and from the web view: the parser, the same-host rule and the
// own-page test.

#include "panel_address.h"

#include "check.h"
#include "shell/url.h"

using pelmo::fuzz::check;

namespace {

bool same_url(const shell::Url& a, const shell::Url& b) {
  return a.scheme == b.scheme && a.host == b.host && a.port == b.port && a.path == b.path &&
         a.query == b.query && a.fragment == b.fragment && a.has_authority == b.has_authority;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string address(pelmo::fuzz::text_of(data, size));
  static const auto builtin = shell::Url::parse(pelmo::builtin_panel_address());
  check(builtin.has_value(), "the built-in address parses");

  const auto url = shell::Url::parse(address);
  if (url) {
    // The normal form is a fixed point: a page's address compared twice compares the same.
    const auto again = shell::Url::parse(url->to_string());
    check(again && same_url(*again, *url), "the normal form reads back the same");
    check(url->origin() == again->origin(), "the origin survives the normal form");
  }

  const bool same_host = pelmo::is_same_host_https(address);
  check(!same_host ||
            (url && url->scheme == "https" && url->host == builtin->host && !url->host.empty()),
        "only https on the panel host passes");

  const std::vector<std::string> args = {"pelmo_brisko_local", address};
  check(pelmo::choose_panel_address(args) == (same_host ? address : pelmo::builtin_panel_address()),
        "start-up takes the argument exactly when it passes");

  const std::expected<std::string, std::string> current = address;
  check(pelmo::is_panel_page(pelmo::kMainLabel, current) == same_host,
        "the main window is on its own page exactly on the panel host");
  check(!pelmo::is_panel_page("pelmo-game", current), "no other window is on the own page");
  return 0;
}

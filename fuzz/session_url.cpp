// The session hand-off address: a ticket from the API and the path of the panel address.

#include <optional>

#include "check.h"
#include "shell/url.h"
#include "signin/url.h"

using pelmo::fuzz::check;

namespace {

constexpr std::string_view kOrigin = "https://app.pelmo.example";

int hex_value(char c) {
  constexpr std::string_view kHex = "0123456789ABCDEF";
  const auto at = kHex.find(c);
  return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

// The text back from its encoding; none unless the encoding holds only unreserved bytes and
// "%" with two upper-case hex digits.
std::optional<std::string> decoded(std::string_view encoded) {
  constexpr std::string_view kKept =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~";
  std::string out;
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    if (kKept.find(encoded[i]) != std::string_view::npos) {
      out += encoded[i];
      continue;
    }
    if (encoded[i] != '%' || i + 2 >= encoded.size() || hex_value(encoded[i + 1]) < 0 ||
        hex_value(encoded[i + 2]) < 0) {
      return std::nullopt;
    }
    out += static_cast<char>(hex_value(encoded[i + 1]) * 16 + hex_value(encoded[i + 2]));
    i += 2;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto [ticket, address] = pelmo::fuzz::split_at(pelmo::fuzz::text_of(data, size), '\n');

  for (std::string_view text : {ticket, address}) {
    check(decoded(signin::url_encode(text)) == text,
          "the encoding keeps only unreserved bytes and escapes, and decodes back to the text");
  }

  const std::string next = signin::next_path_of(address);
  check(next.starts_with('/') && !next.starts_with("//"), "the next path has one leading slash");
  if (const auto panel = shell::Url::parse(address); panel && panel->scheme == "https") {
    // Behind the web application's origin the path must stay on that host.
    const auto target = shell::Url::parse(std::string(kOrigin) + next);
    check(target && target->origin() == kOrigin, "the next path keeps the host");
  }

  const std::string url = signin::session_url(ticket, next, kOrigin);
  const auto parsed = shell::Url::parse(url);
  check(parsed && parsed->origin() == kOrigin && parsed->path == "/api/sso/session" &&
            parsed->query ==
                "ticket=" + signin::url_encode(ticket) + "&next=" + signin::url_encode(next) &&
            !parsed->fragment,
        "the hand-off address carries exactly the two values");
  return 0;
}

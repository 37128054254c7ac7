/*
 * Builds the address that opens a session from a ticket and the path to go to next. session_url
 * percent-encodes both, so that a "&" or "#" inside them cannot end the parameter, and uses the
 * origin as given. next_path_of cuts an address down to its path, query and fragment.
 */
#include "signin/url.h"
#include "signin/text.h"

namespace signin {

std::string session_url(std::string_view ticket, std::string_view next_path,
                        std::string_view origin) {
  std::string url(origin);
  url += "/api/sso/session?ticket=";
  url += url_encode(ticket);
  url += "&next=";
  url += url_encode(next_path);
  return url;
}

std::string url_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  encoded.reserve(text.size() * 3);
  for (const char c : text) {
    // Unsigned, since a negative char shifted right would index before kHex; 0xC3 becomes "%C3".
    const auto byte = static_cast<unsigned char>(c);
    const bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '.' || c == '_' || c == '~';
    if (kept) {
      encoded += c;
    } else {
      encoded += '%';
      encoded += kHex[byte >> 4];
      encoded += kHex[byte & 0x0F];
    }
  }
  return encoded;
}

std::string next_path_of(std::string_view address) {
  address = trim_space(address);
  if (const auto scheme_end = address.find("://"); scheme_end != std::string_view::npos) {
    address.remove_prefix(scheme_end + 3);
  }
  const auto start = address.find_first_of("/?#");
  std::string path;
  if (start == std::string_view::npos) {
    path = "/";
  } else if (address[start] == '/') {
    path = address.substr(start);
  } else {
    // An address without a path gets the root: "host?x=1" becomes "/?x=1".
    path = "/" + std::string(address.substr(start));
  }
  // "//host" would read as another host; keep a single leading slash.
  const auto slashes = path.find_first_not_of('/');
  if (slashes == std::string::npos) return "/";
  // The path starts with a slash here, so slashes is at least 1. For "//host/a" it is 2, and
  // erasing one leaves "/host/a".
  path.erase(0, slashes - 1);
  return path;
}

}  // namespace signin

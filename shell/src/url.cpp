#include "shell/url.h"

#include <uriparser/Uri.h>

#include <charconv>

namespace shell {
namespace {

std::string text_of(const UriTextRangeA& range) {
  if (range.first == nullptr || range.afterLast == nullptr) return {};
  return std::string(range.first, range.afterLast);
}

std::string ascii_lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  return std::nullopt;
}

// Owns the parser's allocations for the length of one parse.
class ParsedUri {
 public:
  ParsedUri() = default;
  ParsedUri(const ParsedUri&) = delete;
  ParsedUri& operator=(const ParsedUri&) = delete;
  ~ParsedUri() { uriFreeUriMembersA(&uri_); }
  UriUriA* get() { return &uri_; }

 private:
  UriUriA uri_{};
};

}  // namespace

std::optional<Url> Url::parse(std::string_view text) {
  ParsedUri parsed;
  UriUriA* uri = parsed.get();
  const char* error_pos = nullptr;
  if (uriParseSingleUriExA(uri, text.data(), text.data() + text.size(), &error_pos) !=
      URI_SUCCESS) {
    return std::nullopt;
  }
  if (uri->scheme.first == nullptr) return std::nullopt;
  if (uriNormalizeSyntaxA(uri) != URI_SUCCESS) return std::nullopt;

  Url url;
  url.scheme = ascii_lower(text_of(uri->scheme));
  url.has_authority = uri->hostText.first != nullptr;
  url.host = ascii_lower(text_of(uri->hostText));
  if (uri->hostData.ip6 != nullptr || uri->hostData.ipFuture.first != nullptr) {
    url.host = "[" + url.host + "]";
  }

  const std::string port_text = text_of(uri->portText);
  if (!port_text.empty()) {
    unsigned value = 0;
    auto [end, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), value);
    if (ec != std::errc() || end != port_text.data() + port_text.size() || value > 65535) {
      return std::nullopt;
    }
    if (default_port(url.scheme) != value) url.port = static_cast<std::uint16_t>(value);
  }

  if (url.has_authority || uri->absolutePath) url.path = "/";
  for (const UriPathSegmentA* segment = uri->pathHead; segment != nullptr;
       segment = segment->next) {
    if (segment != uri->pathHead) url.path += '/';
    url.path += text_of(segment->text);
  }
  if (url.path.empty() && default_port(url.scheme)) url.path = "/";

  if (uri->query.first != nullptr) url.query = text_of(uri->query);
  if (uri->fragment.first != nullptr) url.fragment = text_of(uri->fragment);
  return url;
}

std::string Url::origin() const {
  if (host.empty()) return "null";
  std::string out = scheme + "://" + host;
  if (port) out += ":" + std::to_string(*port);
  return out;
}

std::string Url::to_string() const {
  std::string out = scheme + ":";
  if (has_authority) {
    out += "//" + host;
    if (port) out += ":" + std::to_string(*port);
  } else if (path.starts_with("//")) {
    // Dot segments can leave such a path ("x:/a/..//b"); written bare it would read as a host.
    out += "/.";
  }
  out += path;
  if (query) out += "?" + *query;
  if (fragment) out += "#" + *fragment;
  return out;
}

}  // namespace shell

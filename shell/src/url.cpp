#include "shell/url.h"

#include <idn2.h>
#include <uriparser/Uri.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <memory>
#include <vector>

// Addresses reach us from WebKit, from pages and from the command line, and WebKit reads them by
// the URL Standard, which is far more forgiving than RFC 3986: it drops tabs and newlines, treats
// backslashes as slashes and skips extra slashes in http(s) addresses, and leaves characters such
// as [ ] | ^ { } ` and a lone % raw in the query and fragment. So an address first goes through a
// pre-pass that splits it at the Standard's delimiters, percent-encodes each part the way the web
// view writes it, and escapes for the strict parse only what RFC 3986 still forbids. uriparser then
// does the real parse; the host of an http(s) address is finished as the Standard does it
// (percent-decoded, IDNA to ASCII, IPv4 numbers in dotted form), and the query and fragment are
// kept as the web view writes them.

namespace shell {
namespace {

constexpr std::string_view kHexDigits = "0123456789ABCDEF";

std::string text_of(const UriTextRangeA& range) {
  if (range.first == nullptr || range.afterLast == nullptr) return {};
  return std::string(range.first, range.afterLast);
}

bool is_ascii_alpha(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(unsigned char c) { return c >= '0' && c <= '9'; }

int hex_value(unsigned char c) {
  if (is_ascii_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_percent_escape(std::string_view text, std::size_t at) {
  return at + 2 < text.size() && text[at] == '%' &&
         hex_value(static_cast<unsigned char>(text[at + 1])) >= 0 &&
         hex_value(static_cast<unsigned char>(text[at + 2])) >= 0;
}

void append_escape(std::string& out, unsigned char c) {
  out += '%';
  out += kHexDigits[c >> 4];
  out += kHexDigits[c & 0xF];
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
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

// The schemes the URL Standard reads specially; all but "file" have a domain for a host.
bool is_special(std::string_view scheme) { return default_port(scheme) || scheme == "file"; }
bool has_domain_host(std::string_view scheme) { return default_port(scheme).has_value(); }

// The URL Standard's percent-encode sets, beyond the C0 controls and non-ASCII bytes that every
// one of them holds.
constexpr std::string_view kFragmentSet = " \"<>`";
constexpr std::string_view kQuerySet = " \"#<>";
constexpr std::string_view kSpecialQuerySet = " \"#<>'";
constexpr std::string_view kPathSet = " \"#<>?`{}";

std::string encode_like_the_web(std::string_view text, std::string_view set) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c >= 0x7F || set.find(ch) != std::string_view::npos) {
      append_escape(out, c);
    } else {
      out += ch;
    }
  }
  return out;
}

// RFC 3986 beyond the unreserved characters and the sub-delimiters.
constexpr std::string_view kSubDelims = "!$&'()*+,;=";
constexpr std::string_view kUserinfoExtra = ":";
constexpr std::string_view kPathExtra = ":@/";
constexpr std::string_view kQueryExtra = ":@/?";

std::string escape_for_strict_grammar(std::string_view text, std::string_view extra) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    const bool allowed =
        is_ascii_alpha(c) || is_ascii_digit(c) || c == '-' || c == '.' || c == '_' || c == '~' ||
        kSubDelims.find(text[i]) != std::string_view::npos ||
        extra.find(text[i]) != std::string_view::npos || (c == '%' && is_percent_escape(text, i));
    if (allowed) {
      out += text[i];
    } else {
      append_escape(out, c);
    }
  }
  return out;
}

// Leading and trailing controls and spaces go, and tabs and newlines anywhere.
std::string cleaned(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c != '\t' && c != '\n' && c != '\r') out += c;
  }
  return out;
}

// The address split and encoded by the URL Standard's rules, before the strict parse.
struct WebForm {
  std::string scheme;  // lower-cased
  std::string strict;  // the whole address in a form RFC 3986 accepts
  std::optional<std::string> query;
  std::optional<std::string> fragment;
};

// What the URL Standard allows in a domain and RFC 3986 does not.
constexpr std::string_view kWebOnlyInDomain = "\"`{}";

std::string strict_authority(std::string_view authority, bool domain) {
  // Everything up to the last "@" is user information, whatever it holds: "@"s before it included.
  std::string out;
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
    out = escape_for_strict_grammar(authority.substr(0, at), kUserinfoExtra) + "@";
    authority.remove_prefix(at + 1);
  }
  // Non-ASCII hosts go to the parser escaped; their IDNA form is made after it. A domain is
  // percent-decoded after the parse, so the web view's "https://a`b/" reads as it writes it.
  for (char c : authority) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80 || (domain && kWebOnlyInDomain.find(c) != std::string_view::npos)) {
      append_escape(out, byte);
    } else {
      out += c;
    }
  }
  return out;
}

std::optional<WebForm> read_like_the_web(std::string_view raw) {
  const std::string text = cleaned(raw);
  if (text.empty() || !is_ascii_alpha(static_cast<unsigned char>(text[0]))) return std::nullopt;
  const auto colon =
      text.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-.");
  if (colon == std::string::npos || text[colon] != ':') return std::nullopt;

  WebForm form;
  form.scheme = ascii_lower(text.substr(0, colon));
  const bool special = is_special(form.scheme);
  std::string_view rest = std::string_view(text).substr(colon + 1);
  if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
    form.fragment = encode_like_the_web(rest.substr(hash + 1), kFragmentSet);
    rest = rest.substr(0, hash);
  }
  if (const auto mark = rest.find('?'); mark != std::string_view::npos) {
    form.query = encode_like_the_web(rest.substr(mark + 1), special ? kSpecialQuerySet : kQuerySet);
    rest = rest.substr(0, mark);
  }

  std::string hierarchy(rest);
  if (special) std::ranges::replace(hierarchy, '\\', '/');
  std::string_view path = hierarchy;
  std::optional<std::string_view> authority;
  if (has_domain_host(form.scheme)) {
    // "https:host", "https:/host" and "https:///host" all name the host.
    path.remove_prefix(std::min(path.find_first_not_of('/'), path.size()));
    authority = path;
  } else if (path.starts_with("//")) {
    path.remove_prefix(2);
    authority = path;
  }
  if (authority) {
    const auto end = std::min(authority->find('/'), authority->size());
    authority = authority->substr(0, end);
    path.remove_prefix(end);
  }

  form.strict = form.scheme + ":";
  if (authority) {
    form.strict += "//" + strict_authority(*authority, has_domain_host(form.scheme));
  }
  form.strict += escape_for_strict_grammar(encode_like_the_web(path, kPathSet), kPathExtra);
  if (form.query) form.strict += "?" + escape_for_strict_grammar(*form.query, kQueryExtra);
  if (form.fragment) form.strict += "#" + escape_for_strict_grammar(*form.fragment, kQueryExtra);
  return form;
}

std::string percent_decoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (is_percent_escape(text, i)) {
      out += static_cast<char>(hex_value(static_cast<unsigned char>(text[i + 1])) * 16 +
                               hex_value(static_cast<unsigned char>(text[i + 2])));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::vector<std::string_view> split_on_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const auto dot = text.find('.', start);
    parts.push_back(text.substr(start, dot == std::string_view::npos ? dot : dot - start));
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

// One part of an IPv4 address in decimal, octal ("0" first) or hexadecimal ("0x" first).
std::optional<std::uint64_t> ipv4_number(std::string_view part) {
  if (part.empty()) return std::nullopt;
  int radix = 10;
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    radix = 16;
    part.remove_prefix(2);
  } else if (part.size() >= 2 && part[0] == '0') {
    radix = 8;
    part.remove_prefix(1);
  }
  std::uint64_t value = 0;
  for (char ch : part) {
    const int digit = hex_value(static_cast<unsigned char>(ch));
    if (digit < 0 || digit >= radix) return std::nullopt;
    // Anything past 32 bits is refused below; stop growing well before overflow.
    value = std::min<std::uint64_t>(value * radix + digit, std::uint64_t{1} << 40);
  }
  return value;
}

// A host whose last label is a number is an IPv4 address (or junk), never a domain.
bool ends_in_number(std::vector<std::string_view> parts) {
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const std::string_view last = parts.back();
  if (!last.empty() && std::ranges::all_of(last, [](char c) { return is_ascii_digit(c); })) {
    return true;
  }
  return ipv4_number(last).has_value();
}

std::optional<std::string> ipv4_address(std::vector<std::string_view> parts) {
  if (parts.size() > 1 && parts.back().empty()) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (std::string_view part : parts) {
    auto number = ipv4_number(part);
    if (!number) return std::nullopt;
    numbers.push_back(*number);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  if (numbers.back() >= (std::uint64_t{1} << (8 * (5 - numbers.size())))) return std::nullopt;
  std::uint64_t address = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += std::to_string((address >> shift) & 0xFF);
    if (shift > 0) out += '.';
  }
  return out;
}

bool is_forbidden_in_domain(unsigned char c) {
  return c <= 0x20 || c == 0x7F ||
         std::string_view("#%/:<>?@[\\]^|").find(static_cast<char>(c)) != std::string_view::npos;
}

// The host of an http(s) address as the web view reads it.
std::optional<std::string> domain_host(std::string_view host_text) {
  const std::string decoded = percent_decoded(host_text);
  const bool ascii =
      std::ranges::all_of(decoded, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  std::string domain = ascii_lower(decoded);
  const bool punycode = domain.starts_with("xn--") || domain.find(".xn--") != std::string::npos;
  if (!ascii || punycode) {
    // libidn2 is stricter than the web view on hyphens and label lengths; such hosts are refused.
    char* converted = nullptr;
    if (idn2_to_ascii_8z(decoded.c_str(), &converted, IDN2_NONTRANSITIONAL) != IDN2_OK) {
      return std::nullopt;
    }
    const std::unique_ptr<char, decltype(&std::free)> owned(converted, &std::free);
    domain = ascii_lower(converted);
  }
  if (domain.empty() || std::ranges::any_of(domain, [](char c) {
        return is_forbidden_in_domain(static_cast<unsigned char>(c));
      })) {
    return std::nullopt;
  }
  const auto parts = split_on_dots(domain);
  if (ends_in_number(parts)) return ipv4_address(parts);
  return domain;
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
  const std::optional<WebForm> form = read_like_the_web(text);
  if (!form) return std::nullopt;
  ParsedUri parsed;
  UriUriA* uri = parsed.get();
  const char* error_pos = nullptr;
  const std::string& strict = form->strict;
  if (uriParseSingleUriExA(uri, strict.data(), strict.data() + strict.size(), &error_pos) !=
      URI_SUCCESS) {
    return std::nullopt;
  }
  // The query and fragment are taken from the pre-pass as they are, so only these are normalised.
  constexpr unsigned kNormalised = URI_NORMALIZE_SCHEME | URI_NORMALIZE_HOST | URI_NORMALIZE_PATH;
  if (uriNormalizeSyntaxExA(uri, kNormalised) != URI_SUCCESS) return std::nullopt;

  Url url;
  url.scheme = form->scheme;
  url.has_authority = uri->hostText.first != nullptr;
  const bool ip_literal = uri->hostData.ip6 != nullptr || uri->hostData.ipFuture.first != nullptr;
  if (ip_literal) {
    url.host = "[" + ascii_lower(text_of(uri->hostText)) + "]";
  } else if (has_domain_host(url.scheme)) {
    auto host = domain_host(text_of(uri->hostText));
    if (!host) return std::nullopt;
    url.host = std::move(*host);
  } else {
    url.host = ascii_lower(text_of(uri->hostText));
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
  if (url.path.empty() && is_special(url.scheme)) url.path = "/";

  url.query = form->query;
  url.fragment = form->fragment;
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

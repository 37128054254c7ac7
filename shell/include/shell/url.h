#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace shell {

// An absolute address read the way the web view reads it (the URL Standard): scheme and host
// lower-cased, an http(s) host in its ASCII form (IDNA, percent-escapes decoded, IPv4 numbers
// dotted), the scheme's default port dropped, dot segments removed, an empty path of a
// hierarchical address written "/". The query and fragment are as the web view writes them; the
// path is in RFC 3986's normal form, so its escapes may differ from the web view's.
struct Url {
  std::string scheme;
  std::string host;  // empty when the address has none
  std::optional<std::uint16_t> port;
  std::string path;
  std::optional<std::string> query;     // without "?"
  std::optional<std::string> fragment;  // without "#"
  // "scheme://..." rather than "scheme:...": written back so that "file:///x" keeps its slashes.
  bool has_authority = false;

  // Parses an absolute address; relative references and junk give nullopt.
  static std::optional<Url> parse(std::string_view text);

  // scheme://host[:port] ("null" for an address without a host).
  std::string origin() const;
  // The normalised text form.
  std::string to_string() const;
};

}  // namespace shell

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace shell {

// An absolute address after parsing and normalisation: scheme and host lower-cased, the scheme's
// default port dropped, dot segments removed, an empty path of a hierarchical address written "/".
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

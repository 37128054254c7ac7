#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "shell/url.h"

namespace shell {

struct Permission {
  std::string identifier;
  std::optional<std::string> description;
  std::vector<std::string> commands_allow;
  std::vector<std::string> commands_deny;
  std::optional<nlohmann::json> scope_allow;
  std::optional<nlohmann::json> scope_deny;
  std::optional<std::vector<std::string>> platforms;  // nullopt: every platform
};

struct PermissionSet {
  std::string identifier;
  std::string description;
  std::vector<std::string> permissions;
};

struct PermissionManifest {
  std::optional<PermissionSet> default_set;
  std::map<std::string, Permission, std::less<>> permissions;
  std::map<std::string, PermissionSet, std::less<>> permission_sets;
  std::optional<nlohmann::json> global_scope_schema;
};

// A URL pattern such as "https://*.example.com": "*" in any part matches any run of characters.
// An absent, empty or "/" path, and an absent or empty query or fragment, match anything.
class RemoteOriginPattern {
 public:
  static std::optional<RemoteOriginPattern> parse(std::string_view source);

  bool matches(const Url& page) const;
  const std::string& source() const { return source_; }
  const std::string& scheme() const { return scheme_; }
  const std::string& host() const { return host_; }
  const std::string& port() const { return port_; }
  const std::string& path() const { return path_; }
  const std::string& query() const { return query_; }
  const std::string& fragment() const { return fragment_; }

 private:
  std::string source_;
  std::string scheme_, host_, port_, path_, query_, fragment_;
};

struct LocalOrigin {
  bool operator==(const LocalOrigin&) const = default;
};
using GrantOrigin = std::variant<LocalOrigin, RemoteOriginPattern>;

struct CommandGrant {
  GrantOrigin origin;
  std::vector<std::string> windows;   // glob patterns of window labels
  std::vector<std::string> webviews;  // glob patterns of web view labels
  std::optional<std::uint64_t> scope_id;
};

// Who is calling: the page's current address and the labels of its window and web view.
struct CallOrigin {
  std::string url;
  std::string window_label;
  std::string webview_label;
};

// "*" matches any run of characters; every other character stands for itself; whole text.
bool glob_match(std::string_view pattern, std::string_view text);

// The embedded frontend is served on its own URI scheme, one origin for every page of it.
inline constexpr std::string_view kLocalScheme = "shell";
inline constexpr std::string_view kLocalHost = "localhost";
inline constexpr std::string_view kLocalOrigin = "shell://localhost";

// The address of a page of the embedded frontend: "index.html" -> "shell://localhost/index.html".
std::string local_url(std::string_view path);

// True when the address is a page of the shell's own embedded frontend.
bool is_local_origin(const Url& page);

class CapabilityTable {
 public:
  using Manifests = std::map<std::string, PermissionManifest, std::less<>>;
  using Grants = std::map<std::string, std::vector<CommandGrant>, std::less<>>;

  CapabilityTable() = default;
  CapabilityTable(Manifests manifests, Grants allowed_commands)
      : manifests_(std::move(manifests)), allowed_(std::move(allowed_commands)) {}

  const Manifests& manifests() const { return manifests_; }
  const Grants& allowed_commands() const { return allowed_; }

  const PermissionManifest* manifest(std::string_view key) const;
  const Permission* permission(std::string_view key, std::string_view identifier) const;
  const PermissionSet* permission_set(std::string_view key, std::string_view identifier) const;

  // The first grant of the command whose origin and window (or web view) match allows the call.
  bool allows(std::string_view command_key, const CallOrigin& caller) const;
  // The same for a caller whose address is already parsed; nullopt is an address that is none.
  bool allows(std::string_view command_key, const std::optional<Url>& page,
              std::string_view window_label, std::string_view webview_label) const;

 private:
  Manifests manifests_;
  Grants allowed_;
};

}  // namespace shell

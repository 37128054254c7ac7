/*
 * Decides whether a page may run a command. CapabilityTable::allows looks up the grants stored for
 * the command key and accepts when one grant fits both the page's origin and a window or web view
 * label. The origin is either the application's own address, tested by is_local_origin, or a
 * RemoteOriginPattern, which compares a parsed URL part by part. Labels and most URL parts go
 * through glob_match. Whatever is unknown or cannot be parsed is refused.
 */
#include "shell/capability.h"

#include <algorithm>

namespace shell {
namespace {

constexpr std::string_view kAnything = "*";

}  // namespace

// The whole text must match, and "*" may stand for nothing or for any characters, "/" included.
// For "a*c" on "abcc", the star first takes "b", the "c" after it matches too early, and the star
// then takes "bc" so that the last "c" ends both.
bool glob_match(std::string_view pattern, std::string_view text) {
  // Greedy matching with one backtrack point: the last "*" seen absorbs one more character
  // whenever the rest fails to match, which is enough because "*" is the only wildcard.
  std::size_t p = 0, t = 0;
  std::size_t star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Pattern characters left over after the text is used up mean no match, apart from the trailing
  // stars just skipped.
  return p == pattern.size();
}

std::string local_url(std::string_view path) {
  while (path.starts_with('/')) path.remove_prefix(1);
  // Leading slashes were removed so that "index.html" and "/index.html" give the same address with
  // a single slash.
  return std::string(kLocalOrigin) + "/" + std::string(path);
}

bool is_local_origin(const Url& page) {
  // An address with an explicit port does not count as local, even if scheme and host agree.
  return page.scheme == kLocalScheme && page.host == kLocalHost && !page.port;
}

std::optional<RemoteOriginPattern> RemoteOriginPattern::parse(std::string_view source) {
  auto url = Url::parse(source);
  if (!url || url->host.empty()) return std::nullopt;
  RemoteOriginPattern pattern;
  pattern.source_ = std::string(source);
  pattern.scheme_ = url->scheme;
  pattern.host_ = url->host;
  if (url->port) pattern.port_ = std::to_string(*url->port);
  // A source that names just an origin covers every path on it, while one ending in "/app" matches
  // that path alone unless it has a "*".
  pattern.path_ = url->path.empty() || url->path == "/" ? std::string(kAnything) : url->path;
  pattern.query_ = url->query.value_or("");
  if (pattern.query_.empty()) pattern.query_ = kAnything;
  pattern.fragment_ = url->fragment.value_or("");
  if (pattern.fragment_.empty()) pattern.fragment_ = kAnything;
  return pattern;
}

bool RemoteOriginPattern::matches(const Url& page) const {
  // Both sides went through Url::parse, so a default port is absent on both and an explicit
  // pattern port matches only that port.
  const std::string page_port = page.port ? std::to_string(*page.port) : std::string();
  // A missing query or fragment is compared as empty text, which "*" accepts but a pattern that
  // names one does not.
  return page.scheme == scheme_ && !page.host.empty() && glob_match(host_, page.host) &&
         page_port == port_ && glob_match(path_, page.path) &&
         glob_match(query_, page.query.value_or("")) &&
         glob_match(fragment_, page.fragment.value_or(""));
}

const PermissionManifest* CapabilityTable::manifest(std::string_view key) const {
  auto found = manifests_.find(key);
  return found == manifests_.end() ? nullptr : &found->second;
}

const Permission* CapabilityTable::permission(std::string_view key,
                                              std::string_view identifier) const {
  const PermissionManifest* owner = manifest(key);
  if (owner == nullptr) return nullptr;
  auto found = owner->permissions.find(identifier);
  return found == owner->permissions.end() ? nullptr : &found->second;
}

const PermissionSet* CapabilityTable::permission_set(std::string_view key,
                                                     std::string_view identifier) const {
  const PermissionManifest* owner = manifest(key);
  if (owner == nullptr) return nullptr;
  // The manifest's own default set goes before one stored under the name "default"; without it the
  // normal lookup decides.
  if (identifier == "default" && owner->default_set) return &*owner->default_set;
  auto found = owner->permission_sets.find(identifier);
  return found == owner->permission_sets.end() ? nullptr : &found->second;
}

bool CapabilityTable::allows(std::string_view command_key, const CallOrigin& caller) const {
  return allows(command_key, Url::parse(caller.url), caller.window_label, caller.webview_label);
}

bool CapabilityTable::allows(std::string_view command_key, const std::optional<Url>& page,
                             std::string_view window_label, std::string_view webview_label) const {
  auto grants = allowed_.find(command_key);
  if (grants == allowed_.end()) return false;
  if (!page) return false;
  auto any_matches = [](const std::vector<std::string>& patterns, std::string_view label) {
    return std::ranges::any_of(patterns,
                               [&](const std::string& glob) { return glob_match(glob, label); });
  };
  // Grants are not combined: origin and label must fit within the same one. A grant with both
  // label lists empty therefore never matches.
  for (const CommandGrant& grant : grants->second) {
    const bool origin_matches = std::holds_alternative<LocalOrigin>(grant.origin)
                                    ? is_local_origin(*page)
                                    : std::get<RemoteOriginPattern>(grant.origin).matches(*page);
    if (origin_matches &&
        (any_matches(grant.windows, window_label) || any_matches(grant.webviews, webview_label))) {
      return true;
    }
  }
  return false;
}

}  // namespace shell

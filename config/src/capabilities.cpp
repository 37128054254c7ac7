#include <algorithm>
#include <set>

#include "pelmo/config.h"
#include "shell/core_features.h"

namespace pelmo {
namespace {

constexpr std::string_view kCoreKey = "core";
constexpr std::string_view kCorePrefix = "core:";
constexpr std::string_view kDefaultSet = "default";

std::string dashed(std::string_view command) {
  std::string name(command);
  std::ranges::replace(name, '_', '-');
  return name;
}

shell::Permission one_command(std::string identifier, std::string_view command, bool allow) {
  shell::Permission permission;
  permission.identifier = std::move(identifier);
  (allow ? permission.commands_allow : permission.commands_deny).emplace_back(command);
  return permission;
}

// Every feature, and the program itself, gets the same pair of permissions per command.
shell::PermissionManifest allow_deny_manifest(std::span<const std::string_view> commands) {
  shell::PermissionManifest manifest;
  for (std::string_view command : commands) {
    std::string allow = allow_permission(command);
    std::string deny = deny_permission(command);
    manifest.permissions.emplace(allow, one_command(allow, command, true));
    manifest.permissions.emplace(deny, one_command(deny, command, false));
  }
  return manifest;
}

shell::CapabilityTable::Manifests all_manifests() {
  shell::CapabilityTable::Manifests manifests;
  manifests.emplace(kOwnManifestKey, allow_deny_manifest(kOwnCommands));

  shell::PermissionSet umbrella{
      std::string(kDefaultSet), "The default sets of every core feature.", {}};
  for (const shell::CoreFeature& feature : shell::core_features()) {
    std::string key = std::string(kCorePrefix) + std::string(feature.name);
    shell::PermissionManifest manifest = allow_deny_manifest(feature.commands);
    shell::PermissionSet defaults{std::string(kDefaultSet),
                                  "The read-only " + std::string(feature.name) +
                                      " commands that every granted page may call.",
                                  {}};
    for (std::string_view command : feature.default_commands) {
      defaults.permissions.push_back(allow_permission(command));
    }
    manifest.default_set = std::move(defaults);
    umbrella.permissions.push_back(key + ":" + std::string(kDefaultSet));
    manifests.emplace(std::move(key), std::move(manifest));
  }
  shell::PermissionManifest core;
  core.default_set = std::move(umbrella);
  manifests.emplace(kCoreKey, std::move(core));
  return manifests;
}

class Resolver {
 public:
  explicit Resolver(const shell::CapabilityTable::Manifests& manifests) : manifests_(manifests) {}

  void add(std::string_view identifier, std::string_view context_key) {
    std::string_view key = context_key;
    std::string_view name = identifier;
    if (auto colon = identifier.rfind(':'); colon != std::string_view::npos) {
      key = identifier.substr(0, colon);
      name = identifier.substr(colon + 1);
    }
    auto manifest = manifests_.find(key);
    if (manifest == manifests_.end()) unwrap_failed();
    const shell::PermissionManifest& found = manifest->second;
    if (name == kDefaultSet && found.default_set) return add_set(*found.default_set, key);
    if (auto set = found.permission_sets.find(name); set != found.permission_sets.end()) {
      return add_set(set->second, key);
    }
    auto permission = found.permissions.find(name);
    if (permission == found.permissions.end()) unwrap_failed();
    for (const std::string& command : permission->second.commands_allow) {
      std::string command_key = key_of(key, command);
      if (seen_.insert(command_key).second) allowed_.push_back(std::move(command_key));
    }
    for (const std::string& command : permission->second.commands_deny) {
      denied_.insert(key_of(key, command));
    }
  }

  std::vector<std::string> result() && {
    std::erase_if(allowed_, [&](const std::string& key) { return denied_.contains(key); });
    return std::move(allowed_);
  }

 private:
  void add_set(const shell::PermissionSet& set, std::string_view key) {
    for (const std::string& entry : set.permissions) add(entry, key);
  }

  // Own commands are called by their bare name, core ones as "plugin:<feature>|<command>".
  static std::string key_of(std::string_view manifest_key, std::string_view command) {
    if (manifest_key == kOwnManifestKey) return std::string(command);
    if (manifest_key.starts_with(kCorePrefix)) manifest_key.remove_prefix(kCorePrefix.size());
    return shell::core_command_key(manifest_key, command);
  }

  const shell::CapabilityTable::Manifests& manifests_;
  std::vector<std::string> allowed_;
  std::set<std::string, std::less<>> seen_;
  std::set<std::string, std::less<>> denied_;
};

}  // namespace

std::string allow_permission(std::string_view command) { return "allow-" + dashed(command); }

std::string deny_permission(std::string_view command) { return "deny-" + dashed(command); }

std::vector<std::string> granted_commands(const shell::CapabilityTable::Manifests& manifests,
                                          std::span<const std::string> permissions) {
  Resolver resolver(manifests);
  for (const std::string& identifier : permissions) resolver.add(identifier, kOwnManifestKey);
  return std::move(resolver).result();
}

shell::CapabilityTable build_capability_table(std::string_view panel_host,
                                              std::string_view second_host,
                                              std::string_view maker_domain) {
  shell::CapabilityTable::Manifests manifests = all_manifests();

  std::vector<std::string> permissions{std::string(kCoreKey) + ":" + std::string(kDefaultSet)};
  for (std::string_view command : kOwnCommands) permissions.push_back(allow_permission(command));

  const std::vector<std::string> windows(kGrantedWindows.begin(), kGrantedWindows.end());
  std::vector<shell::CommandGrant> grants{{shell::LocalOrigin{}, windows, {}, std::nullopt}};
  for (const std::string& pattern :
       {"https://" + std::string(panel_host), "https://" + std::string(second_host),
        "https://*." + std::string(maker_domain)}) {
    grants.push_back(
        {unwrap(shell::RemoteOriginPattern::parse(pattern)), windows, {}, std::nullopt});
  }

  shell::CapabilityTable::Grants allowed;
  for (std::string& command : granted_commands(manifests, permissions)) {
    allowed.emplace(std::move(command), grants);
  }
  return shell::CapabilityTable(std::move(manifests), std::move(allowed));
}

}  // namespace pelmo

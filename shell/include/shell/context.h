#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "shell/assets.h"
#include "shell/capability.h"

namespace shell {

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::string pre;
  std::string build;
  static std::optional<SemVer> parse(std::string_view text);
  bool operator==(const SemVer&) const = default;
};

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string program_name;
};

struct Icon {
  std::vector<std::uint8_t> rgba;  // width * height * 4 bytes
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct Size2 {
  std::uint32_t width = 0, height = 0;
};
struct Point2 {
  std::int32_t x = 0, y = 0;
};

struct BundleConfig {
  std::vector<std::string> icons;
  std::string deb_release;    // Linux package release
  std::string macos_minimum;  // minimum system version
  std::string ios_minimum;
  Size2 dmg_window;
  Point2 dmg_app_position;
  Point2 dmg_applications_link;
  std::optional<std::string> publisher;
};

// A window the configuration asks the shell to create at start; the product declares none.
struct WindowConfig {
  std::string label;
  std::string url;
  std::string title;
};

struct Config {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string frontend_dist;
  std::vector<WindowConfig> windows;
  std::optional<std::string> csp;
  bool with_global_script_interface = false;
  nlohmann::json plugins = nlohmann::json::object();
  BundleConfig bundle;
};

// Everything the shell is built with; made once at start-up and read-only afterwards.
struct AppContext {
  Config config;
  PackageInfo package_info;
  Icon default_window_icon;
  std::shared_ptr<const Assets> assets;
  // Scripts injected into every page at document start; the global script interface among them.
  std::vector<std::string> scripts;
  CapabilityTable capabilities;
};

}  // namespace shell

#pragma once

#include <span>
#include <string>
#include <string_view>

namespace shell {

// One of the shell's built-in features whose commands pages reach as "plugin:<name>|<command>".
struct CoreFeature {
  std::string_view name;                               // "path", "event", "window", ...
  std::span<const std::string_view> commands;          // every command, in key order
  std::span<const std::string_view> default_commands;  // the read-only ones a default grant allows
};

// In the order of the umbrella default set: path, event, window, webview, app, image, resources,
// menu, tray.
std::span<const CoreFeature> core_features();

// "plugin:<feature>|<command>"
std::string core_command_key(std::string_view feature, std::string_view command);

// The app feature's command that reports the shell's own version.
inline constexpr std::string_view kShellVersionCommand = "shell_version";

}  // namespace shell

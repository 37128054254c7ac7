#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "shell/invoke.h"

namespace shell {

// Reading one argument of a call. Errors are the full answer text:
//   "invalid args `<key>` for command `<command>`: <reason>"
// with the reasons "command <command> missing required key <key>", "command <command> expected a
// value for key <key> but the IPC call used a bytes payload", or the type error
// "invalid type: <found>, expected <wanted>" (found: null, boolean `true`, integer `5`,
// floating point `1.5`, string "abc", sequence, map; wanted: a string, u64, f64, a boolean), and
// "invalid value: integer `-5`, expected u64" for a negative unsigned value.
// Optional arguments: a missing key or JSON null reads as nullopt.
// Supported T: std::string, bool, double, std::uint64_t and std::optional of each, and
// std::vector<std::string> ("expected a sequence of strings"). std::string_view reads a string
// like std::string without copying it: the view lives as long as the call's body.
template <class T>
std::expected<T, std::string> arg(const Invoke& call, std::string_view key);

// The calling web view's window, or "current webview is not a WebviewWindow".
std::expected<WebviewWindow, std::string> calling_window(const Invoke& call);

}  // namespace shell

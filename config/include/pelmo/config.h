#pragma once

// The application context the shell is built with: configuration, identity, icon, embedded
// frontend, page scripts and the capability table. Everything is compiled in; the program reads
// no configuration file.

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/capability.h"
#include "shell/context.h"

namespace pelmo {

// What the builders stop with when a built-in constant fails to parse. It cannot happen with the
// values compiled in; start-up reports the text and exits.
inline constexpr std::string_view kUnwrapFailed = "called `Result::unwrap()` on an `Err` value";

// Throws std::runtime_error(kUnwrapFailed).
[[noreturn]] void unwrap_failed();

// The value of a parse of fixed data; unwrap_failed() when there is none.
template <class T>
T unwrap(std::optional<T> value) {
  if (!value) unwrap_failed();
  return std::move(*value);
}

// The commands of the program itself that pages may call, in key order. The three mavu_ ones are
// granted for the panel's sake but answered by no handler.
inline constexpr std::array<std::string_view, 20> kOwnCommands = {
    "mavu_devtools",
    "mavu_private_window",
    "mavu_set_options",
    "pelmo_app_ready",
    "pelmo_gate_open",
    "pelmo_gate_show",
    "pelmo_open_app_window",
    "pelmo_open_window",
    "pelmo_signin_forget",
    "pelmo_signin_forget_here",
    "pelmo_signin_mint",
    "pelmo_signin_share",
    "pelmo_signin_state",
    "pelmo_update_begin",
    "pelmo_update_chunk",
    "pelmo_update_install",
    "pelmo_window_ctl",
    "tts_available",
    "tts_speak",
    "tts_stop",
};

// Key of the manifest that holds the permissions of kOwnCommands.
inline constexpr std::string_view kOwnManifestKey = "__app-acl__";

// Window labels whose pages may call the granted commands; "pelmo-game" windows match none.
inline constexpr std::array<std::string_view, 3> kGrantedWindows = {"main", "pelmo-battle-*",
                                                                    "private-*"};

// "allow-pelmo-window-ctl" for "pelmo_window_ctl".
std::string allow_permission(std::string_view command);
// "deny-pelmo-window-ctl" for "pelmo_window_ctl".
std::string deny_permission(std::string_view command);

// The command keys that a list of permission identifiers grants, in order of first grant.
// "core:path:default" names a set of the manifest "core:path", "core:default" the set of "core",
// a bare identifier one of the program's own permissions; inside a set, bare entries belong to the
// set's manifest. A command that any of the permissions denies is left out. An identifier that
// names nothing ends in unwrap_failed().
std::vector<std::string> granted_commands(const shell::CapabilityTable::Manifests& manifests,
                                          std::span<const std::string> permissions);

// The own manifest, the core manifests and the grants of "core:default" and the own commands to
// the local frontend and https pages of the two hosts and of any subdomain of the domain, in the
// windows of kGrantedWindows. A host that does not make a valid pattern ends in unwrap_failed().
shell::CapabilityTable build_capability_table(std::string_view panel_host,
                                              std::string_view second_host,
                                              std::string_view maker_domain);

// The whole context, with the hosts of the build settings. Runs on the start-up builder thread.
shell::AppContext build_context();

}  // namespace pelmo

#pragma once

#include <string_view>

namespace shell {

// The global script interface: publishes window.__PELMO_SHELL__ (core.invoke, event.listen) on
// every page. The shell replaces kInvokeKeyPlaceholder with the process's invoke key when it
// injects the script, so the key lives only in the script's closure.
std::string_view global_script_interface();

inline constexpr std::string_view kInvokeKeyPlaceholder = "__PELMO_SHELL_INVOKE_KEY__";

}  // namespace shell

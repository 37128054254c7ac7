#pragma once

// The shell's own commands behind "plugin:<feature>|<command>" keys. Internal to shell.

#include "shell/invoke.h"

namespace shell::detail {

class AppCore;

// Main thread, after the capability table granted the call. False for a key the shell does not
// know; otherwise the call is answered.
bool run_core_command(AppCore& core, Invoke& call);

}  // namespace shell::detail

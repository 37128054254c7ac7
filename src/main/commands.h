#pragma once

#include "shell/app.h"
#include "shell/invoke.h"

namespace pelmo {

// The command handler: matches the page's own command names. It takes no name yet, so every call
// that the capability table lets through is answered "Command <name> not found" by the shell.
bool handle_command(shell::App& app, shell::Invoke& call);

}  // namespace pelmo

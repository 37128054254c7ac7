#pragma once

#include "shell/app.h"
#include "shell/invoke.h"

namespace pelmo {

// Tasks on the shell's runtime: each reads its own arguments and answers through the call's
// responder when it is done.
void spawn_window_ctl(shell::App& app, shell::Invoke call);
void spawn_open_window(shell::App& app, shell::Invoke call);

}  // namespace pelmo

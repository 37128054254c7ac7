#pragma once

#include <expected>
#include <string>

#include "shell/app.h"

namespace shell::gtk {

// Builds the application on GTK + WebKitGTK, runs the setup hook and then the event loop on the
// calling (main) thread. Returns the exit code requested with App::request_exit (0 when the last
// window closed), or the error that stopped the build or the setup hook.
std::expected<int, std::string> run(Builder builder, AppContext context);

}  // namespace shell::gtk

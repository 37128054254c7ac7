#pragma once

#include <string>

#include "shell/invoke.h"
#include "shell/window.h"

namespace pelmo {

// Shows the calling window when it is the application's own page.
shell::Answer gate_open(const shell::WebviewWindow& window);
// Answers null when the calling window is the application's own page.
shell::Answer app_ready(const shell::WebviewWindow& window);
// Starts a new process of this program on an https address of the panel's host.
shell::Answer open_app_window(const std::string& url);

}  // namespace pelmo

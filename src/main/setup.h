#pragma once

#include <expected>
#include <string>

#include "shell/app.h"
#include "shell/window.h"

namespace pelmo {

// What the setup hook is handed by the program entry.
struct SetupCapture {
  std::string display_name;
  std::string panel_address;
};

// Runs once on the main thread before any window exists: registers the shared state, runs the
// shared sign-in start, opens the main window on the panel (or the session hand-off), installs
// the offline page and, with shared sign-in on, the watch for a sign-out made elsewhere.
std::expected<void, std::string> setup_app(shell::App& app, const SetupCapture& capture);

// The main window's navigation handler: replaces a failed page with the offline page.
void show_offline_page(const shell::WebviewWindow& webview,
                       const shell::NavigationCompleted& result, const std::string& display_name,
                       const std::string& panel_address);

inline constexpr std::string_view kInvalidStartAddress = "invalid start address";
inline constexpr std::string_view kFailedToSpawnThread = "failed to spawn thread";

}  // namespace pelmo

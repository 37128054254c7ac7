#pragma once

// Noticing a sign-out that another of the maker's apps made: it writes a newer signed-out stamp,
// and this app's main window then drops its cookies and goes back to the panel, where the page
// shows its sign-in wall.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "shell/window.h"

namespace pelmo {

// The newest signed-out stamp (ms since the Unix epoch) that this process has acted on.
extern std::atomic<std::int64_t> last_seen_signed_out_at;

inline constexpr std::string_view kSignedOutElsewhere =
    "signed out elsewhere: clearing this app's cookies and showing the sign-in wall";
inline constexpr std::chrono::milliseconds kSignoutWatchInterval{1500};

// Takes the stamp now in `dir` as seen, so that a sign-out made before (or by this process
// itself) is never taken for one made elsewhere.
void mark_signed_out_seen(const std::filesystem::path& dir);

// One check: on a newer stamp, clears the window's browsing data and sends it to `address`.
// Returns whether to keep watching: false once the window is gone, or when the navigation after
// a sign-out failed.
bool check_signed_out_elsewhere(const shell::WebviewWindow& window, const std::string& address);

// The main window's event handler: a check whenever the window gains the focus.
void signin_focus_hook(const shell::WebviewWindow& window, const std::string& address,
                       const shell::WindowEvent& event);

// The body of the watcher thread: a check every 1.5 s, the first 1.5 s after the start, for as
// long as the check says so.
void signout_watcher_loop(const shell::WebviewWindow& window, const std::string& address);

}  // namespace pelmo

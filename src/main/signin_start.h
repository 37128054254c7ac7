#pragma once

#include <string>
#include <string_view>

namespace pelmo {

// Why the main window falls back to the page's own sign-in.
enum class StartOutcome { NoRecord, Refused, Offline, Busy, NoVault };

std::string_view start_outcome_word(StartOutcome outcome);

// Runs before the main window exists. With a stored shared record it renews the session under
// the device lock and returns the session hand-off address, so that the page starts signed in;
// otherwise it returns the panel address. Logs its outcome; the lock is released on return.
std::string start_shared_signin(const std::string& panel_address);

}  // namespace pelmo

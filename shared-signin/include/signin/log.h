#pragma once

#include <string_view>

namespace signin {

// Writes "[pelmo-signin] " + message as one line on standard error. Never pass a token, a
// ticket or a record.
void log_line(std::string_view message);

}  // namespace signin

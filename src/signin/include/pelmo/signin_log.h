#pragma once

#include <string_view>

namespace pelmo {

// Writes "[pelmo-signin] " + text + "\n" to standard error in a single write, so that the lines
// of several threads never mix. Never hand it a token, a ticket, a record or the invoke key.
void signin_log(std::string_view text);

}  // namespace pelmo

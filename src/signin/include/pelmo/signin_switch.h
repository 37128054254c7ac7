#pragma once

#include <optional>
#include <string_view>

namespace pelmo {

// Whether shared sign-in is on. Reads PELMO_SHARED_SIGNIN afresh on every call: only a value that
// is "0" after trimming white space turns it off.
bool shared_signin_enabled();

// The same decision for a given value of the variable (nullopt: unset).
bool shared_signin_enabled_for(std::optional<std::string_view> value);

}  // namespace pelmo

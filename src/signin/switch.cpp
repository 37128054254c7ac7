/*
 * Decides from one environment variable whether sign-in is shared; unset or non-UTF-8 values count
 * as on before any trimming or comparing happens.
 */
#include <cstdlib>

#include "pelmo/signin_switch.h"
#include "signin/text.h"

namespace pelmo {

bool shared_signin_enabled_for(std::optional<std::string_view> value) {
  if (!value || !signin::is_utf8(*value)) return true;
  return signin::trim_space(*value) != "0";
}

bool shared_signin_enabled() {
  const char* value = std::getenv("PELMO_SHARED_SIGNIN");
  return shared_signin_enabled_for(value ? std::optional<std::string_view>(value) : std::nullopt);
}

}  // namespace pelmo

/*
 * Picks the product name's script by primary language alone: 0x0429 & 0x3ff is 0x29, hence
 * Persian.
 */
#include "display_name.h"

#include "language_id.h"

namespace pelmo {

std::string_view display_name_for(std::uint16_t ui_language) {
  return primary_language(ui_language) == kLangPersian ? kPersianDisplayName : kLatinDisplayName;
}

std::string display_name() { return std::string(display_name_for(user_ui_language())); }

}  // namespace pelmo

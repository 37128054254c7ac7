#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pelmo {

inline constexpr std::string_view kLatinDisplayName = "Tirashan";
inline constexpr std::string_view kPersianDisplayName = "تیرشان";

// The current user's default user-interface language as a Windows language id (language_id.h);
// neutral when it is none that this program knows.
std::uint16_t user_ui_language();

// The display name for a user-interface language id.
std::string_view display_name_for(std::uint16_t ui_language);

// The product's name as the user sees it, in the script of the user-interface language.
std::string display_name();

}  // namespace pelmo

#pragma once

#include <string_view>

namespace pelmo {

// The script that every panel window runs after the shell's globals: the desktop bridge and the
// launcher guard (page_script.js, with the maker's domain put in at build time).
std::string_view page_script();

}  // namespace pelmo

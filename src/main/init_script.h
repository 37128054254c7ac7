#pragma once

#include <string>
#include <string_view>

namespace pelmo {

// The main window's page initialization script: the panel address and the boot language (empty
// when there is none) as page globals, then the page script.
std::string main_window_init_script(std::string_view panel_address, std::string_view boot_language);

// An extra panel window's script: like the main window's, without the boot language.
std::string extra_window_init_script(std::string_view panel_address);

}  // namespace pelmo

/*
 * Builds the script text with the page globals first and the shared page script last, so the
 * globals are set by the time that script runs.
 */
#include "init_script.h"

#include "page_script.h"
#include "shell/text.h"

namespace pelmo {
namespace {

std::string panel_address_line(std::string_view panel_address) {
  // No quotes are written here because quoted_form supplies them.
  return "window.__PM_PANEL_URL=" + shell::quoted_form(panel_address) + ";\n";
}

}  // namespace

std::string main_window_init_script(std::string_view panel_address,
                                    std::string_view boot_language) {
  std::string script = panel_address_line(panel_address);
  script += "window.__PM_BOOT_LANG=";
  // An empty language is still assigned.
  script += shell::quoted_form(boot_language);
  script += ";\n";
  script += page_script();
  return script;
}

std::string extra_window_init_script(std::string_view panel_address) {
  std::string script = panel_address_line(panel_address);
  script += page_script();
  return script;
}

}  // namespace pelmo

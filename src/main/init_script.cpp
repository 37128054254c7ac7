#include "init_script.h"

#include "page_script.h"
#include "utf8.h"

namespace pelmo {

namespace {

// Control, format and line or paragraph separator characters would be invisible or break the
// literal in the page's source, so they are written as escapes.
bool is_printable(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return false;
  if (c == 0xAD || c == 0x061C || c == 0x180E || c == 0xFEFF) return false;
  if (c >= 0x200B && c <= 0x200F) return false;
  if (c >= 0x2028 && c <= 0x202E) return false;
  if (c >= 0x2060 && c <= 0x206F) return false;
  if (c >= 0xFFF9 && c <= 0xFFFB) return false;
  return true;
}

void append_code_point_escape(std::string& out, char32_t c) {
  static constexpr char kHexDigits[] = "0123456789abcdef";
  out += "\\u{";
  int shift = 28;
  while (shift > 0 && ((c >> shift) & 0xF) == 0) shift -= 4;
  for (; shift >= 0; shift -= 4) out += kHexDigits[(c >> shift) & 0xF];
  out += '}';
}

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string quoted_form(std::string_view text) {
  std::string out = "\"";
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    const char32_t c = next_code_point(text, pos);
    switch (c) {
      case U'"':
        out += "\\\"";
        break;
      case U'\\':
        out += "\\\\";
        break;
      case U'\t':
        out += "\\t";
        break;
      case U'\r':
        out += "\\r";
        break;
      case U'\n':
        out += "\\n";
        break;
      case U'\0':
        // Before a digit, "\0" would be read as a legacy octal escape (or refused in strict code).
        if (pos < text.size() && is_ascii_digit(text[pos])) {
          append_code_point_escape(out, c);
        } else {
          out += "\\0";
        }
        break;
      case kReplacementCharacter:
        out += kReplacementCharacterUtf8;
        break;
      default:
        if (is_printable(c)) {
          out += text.substr(start, pos - start);
        } else {
          append_code_point_escape(out, c);
        }
    }
  }
  out += '"';
  return out;
}

namespace {

std::string panel_address_line(std::string_view panel_address) {
  return "window.__PM_PANEL_URL=" + quoted_form(panel_address) + ";\n";
}

}  // namespace

std::string main_window_init_script(std::string_view panel_address,
                                    std::string_view boot_language) {
  std::string script = panel_address_line(panel_address);
  script += "window.__PM_BOOT_LANG=";
  script += quoted_form(boot_language);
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

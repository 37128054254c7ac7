#pragma once

// Reads what a person would see on the test session's X display.

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace pelmo::test {

// The X window ids whose title is exactly `title`, waiting up to `wait` for one to appear.
std::vector<std::string> windows_titled(const std::string& title, std::chrono::seconds wait);

// The class half of an X window's WM_CLASS (what a dock matches with StartupWMClass), or "" when
// the window has none.
std::string window_class(const std::string& window);

// Asks an X window to close, as a window manager's close button does (WM_DELETE_WINDOW).
bool request_close(const std::string& window);

// A screenshot of one X window (an id, or "root" for the whole display) as PNG.
bool screenshot(const std::string& window, const std::filesystem::path& png);

// The text that OCR reads off a PNG.
std::string read_text(const std::filesystem::path& png);

}  // namespace pelmo::test

/*
 * Looks at and acts on X windows mostly by running command-line tools: xdotool finds ids, xprop
 * reads the class, ImageMagick takes and prepares pictures, and tesseract reads them. Closing a
 * window goes through Xlib directly. The ids found by title are passed as strings to the other
 * functions.
 */
#include "screen.h"

#include <X11/Xlib.h>

#include <sstream>
#include <thread>

#include "child_process.h"

namespace pelmo::test {

std::vector<std::string> windows_titled(const std::string& title, std::chrono::seconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  do {
    // The title becomes part of a regular expression, anchored at both ends, so characters such as
    // '.' or '(' in it act as pattern syntax. The search runs at least once, even with a wait of
    // zero.
    const ProcessResult found =
        run_process({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"});
    std::vector<std::string> ids;
    std::istringstream lines(found.out);
    for (std::string id; std::getline(lines, id);) {
      if (!id.empty()) ids.push_back(id);
    }
    if (!ids.empty()) return ids;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  } while (std::chrono::steady_clock::now() < deadline);
  return {};
}

std::string window_class(const std::string& window) {
  // xprop prints: WM_CLASS(STRING) = "instance", "class"
  const std::string out = run_process({"xprop", "-id", window, "WM_CLASS"}).out;
  // Works backwards from the last quote. For "main", "Panel" it finds the quotes around Panel and
  // then requires ", " before them, so a reply with a single quoted string gives "".
  const auto end = out.rfind('"');
  if (end == std::string::npos || end == 0) return "";
  const auto start = out.rfind('"', end - 1);
  if (start == std::string::npos || start < 2 || out.compare(start - 2, 2, ", ") != 0) return "";
  return out.substr(start + 1, end - start - 1);
}

bool request_close(const std::string& window) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  XEvent event{};
  event.xclient.type = ClientMessage;
  // std::stoul reads base 10 here, the form in which xdotool prints ids.
  event.xclient.window = static_cast<Window>(std::stoul(window));
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // A nonzero result means the event could be encoded for sending, not that the window has closed.
  const bool sent = XSendEvent(display, event.xclient.window, False, NoEventMask, &event) != 0;
  XCloseDisplay(display);  // flushes the event
  return sent;
}

bool screenshot(const std::string& window, const std::filesystem::path& png) {
  std::filesystem::create_directories(png.parent_path());
  return run_process({"import", "-window", window, png.string()}).exit_code == 0;
}

std::string read_text(const std::filesystem::path& png) {
  // OCR wants dark text on a light ground: one pass for the light text on the dark page, one with
  // a hard threshold for the white text on the coloured button.
  std::string text;
  int pass = 0;
  for (const char* threshold : {"", "40%"}) {
    // Each pass gets a file of its own next to the picture: shot.png becomes shot.ocr0.png, then
    // shot.ocr1.png.
    const std::filesystem::path prepared =
        png.parent_path() / (png.stem().string() + ".ocr" + std::to_string(pass++) + ".png");
    std::vector<std::string> convert{"convert", png.string(), "-colorspace", "Gray",
                                     "-resize", "200%",       "-negate"};
    if (*threshold != '\0') {
      convert.emplace_back("-threshold");
      convert.emplace_back(threshold);
    }
    convert.push_back(prepared.string());
    // A failed pass is skipped and the other still counts. The texts are joined, so a phrase can
    // appear twice.
    if (run_process(convert).exit_code != 0) continue;
    text += run_process({"tesseract", prepared.string(), "-"}).out;
    std::filesystem::remove(prepared);
  }
  return text;
}

}  // namespace pelmo::test

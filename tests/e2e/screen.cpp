#include "screen.h"

#include <sstream>
#include <thread>

#include "child_process.h"

namespace pelmo::test {

std::vector<std::string> windows_titled(const std::string& title, std::chrono::seconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  do {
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

bool screenshot(const std::filesystem::path& png) {
  std::filesystem::create_directories(png.parent_path());
  return run_process({"import", "-window", "root", png.string()}).exit_code == 0;
}

std::string read_text(const std::filesystem::path& png) {
  return run_process({"tesseract", png.string(), "-"}).out;
}

}  // namespace pelmo::test

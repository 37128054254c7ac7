/*
 * Answers page requests to show the window, confirm readiness or open another window, each behind
 * a check of the calling page or of the requested address. Another window means a second process
 * of this same executable, with the address as its argument. Refusals and failures come back as
 * error text, success as null.
 */
#include "gate.h"

#include <filesystem>
#include <string_view>
#include <system_error>
#include <vector>

#include "panel_address.h"
#include "process.h"

namespace pelmo {
namespace {

constexpr std::string_view kGateRefused = "gate: not the application's own page";
constexpr std::string_view kReadyRefused = "ready: not the application's own page";
constexpr std::string_view kNoPanelAddress = "pelmo_open_app_window: no panel address";
constexpr std::string_view kBadAddress = "bad address";
constexpr std::string_view kForeignHost = "foreign host refused";
constexpr std::string_view kOwnExecutable = "/proc/self/exe";

shell::Answer refused(std::string_view error) { return std::unexpected(std::string(error)); }

}  // namespace

shell::Answer gate_open(const shell::WebviewWindow& window) {
  if (!is_panel_page(window)) return refused(kGateRefused);
  if (auto shown = window.show(); !shown) return std::unexpected(shown.error());
  return nullptr;
}

shell::Answer app_ready(const shell::WebviewWindow& window) {
  if (!is_panel_page(window)) return refused(kReadyRefused);
  return nullptr;
}

shell::Answer open_app_window(const std::string& url) {
  // Without a parsed panel address the host check below would refuse every address anyway; testing
  // first gives the more exact error.
  if (!builtin_panel_url()) return refused(kNoPanelAddress);
  const auto parsed = shell::Url::parse(url);
  if (!parsed) return refused(kBadAddress);
  if (!is_same_host_https(*parsed)) return refused(kForeignHost);

  std::error_code error;
  // The link resolves to the path of the running executable, so the start depends neither on PATH
  // nor on argv[0].
  const std::filesystem::path program = std::filesystem::read_symlink(kOwnExecutable, error);
  if (error) return std::unexpected(error.message());
  // The page's own text, not the parsed form: the new process applies the same rule to it.
  const std::vector<std::string> argv{program.string(), url};
  // Success means only that the process was started; its later exit is not reported to the page.
  if (auto started = start_program(argv, ChildOutput::Inherit); !started) {
    return std::unexpected(started.error());
  }
  return nullptr;
}

}  // namespace pelmo

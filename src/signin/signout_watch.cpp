#include "pelmo/signout_watch.h"

#include <signin/lock.h>

#include <thread>

#include "pelmo/signin_log.h"
#include "shell/url.h"

namespace pelmo {

std::atomic<std::int64_t> last_seen_signed_out_at{0};

void mark_signed_out_seen(const std::filesystem::path& dir) {
  last_seen_signed_out_at.exchange(signin::read_signed_out_at(dir));
}

bool check_signed_out_elsewhere(const shell::WebviewWindow& window, const std::string& address) {
  const std::int64_t stamp = signin::read_signed_out_at(signin::signin_dir());
  if (stamp > last_seen_signed_out_at.load()) {
    // The focus hook and the watcher may both act on the same stamp; a second reset is harmless.
    last_seen_signed_out_at.exchange(stamp);
    signin_log(kSignedOutElsewhere);
    (void)window.clear_all_browsing_data();
    if (const auto url = shell::Url::parse(address)) {
      return window.navigate(url->to_string()).has_value();
    }
  }
  // A round trip through the event loop tells whether the window is still there.
  return window.url().has_value();
}

void signin_focus_hook(const shell::WebviewWindow& window, const std::string& address,
                       const shell::WindowEvent& event) {
  if (event.kind == shell::WindowEvent::Kind::Focused) {
    (void)check_signed_out_elsewhere(window, address);
  }
}

void signout_watcher_loop(const shell::WebviewWindow& window, const std::string& address) {
  do {
    std::this_thread::sleep_for(kSignoutWatchInterval);
  } while (check_signed_out_elsewhere(window, address));
}

}  // namespace pelmo

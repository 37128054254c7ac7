#include "signin/lock.h"

#include <string>
#include <thread>
#include <utility>

#include "file_lock.h"
#include "os.h"

namespace signin {
namespace {

using namespace std::chrono_literals;

constexpr auto kStaleAfter = 20s;
constexpr auto kRetryPause = 40ms;
constexpr std::string_view kStaleTestLock = "device.lock.stale-test";

// Compared in the 100-ns steps of Windows file times, so that the apps on every OS agree on
// exactly when 20 s have passed.
using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;

bool is_stale(const std::filesystem::path& lock) {
  const auto modified = detail::modified_time(lock);
  if (!modified) return false;
  const auto age = std::chrono::floor<Ticks>(std::chrono::system_clock::now().time_since_epoch()) -
                   std::chrono::floor<Ticks>(modified->time_since_epoch());
  return age > kStaleAfter;
}

// Several waiters can find the same stale lock. Tested and deleted without exclusion, the one
// that tested before another took the lock over would then delete that fresh lock, and two
// processes would hold it. The other apps speak only the lock file, so the exclusion is an
// advisory lock beside it, which dies with its holder. A fresh lock, the common case of waiting,
// is told without it; while another process tests, this one looks again after its pause, so
// that nothing but the time-out bounds the wait.
std::expected<bool, std::string> remove_if_stale(const std::filesystem::path& dir,
                                                 const std::filesystem::path& lock) {
  if (!is_stale(lock)) return false;
  const auto guard = detail::try_lock_file(dir / kStaleTestLock);
  if (!guard) return std::unexpected(guard.error());
  return guard->has_value() && is_stale(lock) && detail::remove_file(lock);
}

}  // namespace

LockGuard::LockGuard(LockGuard&& other) noexcept
    : path_(std::move(other.path_)), held_(std::exchange(other.held_, false)) {}

LockGuard& LockGuard::operator=(LockGuard&& other) noexcept {
  if (this != &other) {
    lock_guard_drop(*this);
    path_ = std::move(other.path_);
    held_ = std::exchange(other.held_, false);
  }
  return *this;
}

LockGuard::~LockGuard() { lock_guard_drop(*this); }

void lock_guard_drop(LockGuard& guard) {
  if (!guard.held_) return;
  detail::remove_file(guard.path_);
  guard.held_ = false;
}

std::expected<LockGuard, LockError> lock_device(const std::filesystem::path& dir,
                                                std::chrono::nanoseconds timeout) {
  if (auto made = detail::make_private_dir(dir); !made) {
    return std::unexpected(LockError{LockError::Kind::Io, std::move(made.error())});
  }
  const auto path = dir / "device.lock";
  const std::string content = std::to_string(detail::current_process_id()) + "\n";
  const auto start = std::chrono::steady_clock::now();
  while (true) {
    auto created = detail::create_new_file(path, content);
    if (!created) {
      return std::unexpected(LockError{LockError::Kind::Io, std::move(created.error())});
    }
    if (*created == detail::Created::Yes) return LockGuard(path);
    const auto removed = remove_if_stale(dir, path);
    if (!removed) return std::unexpected(LockError{LockError::Kind::Io, removed.error()});
    // A stale lock that cannot be deleted falls through to the time-out, so the call still ends.
    if (*removed) continue;
    if (std::chrono::steady_clock::now() - start >= timeout) {
      return std::unexpected(LockError{LockError::Kind::Busy, {}});
    }
    std::this_thread::sleep_for(kRetryPause);
  }
}

}  // namespace signin

#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

namespace signin {

// The folder that all of the maker's desktop apps of this OS user share. Computed from the
// environment on every call; performs no I/O.
std::filesystem::path signin_dir();

struct LockError {
  enum class Kind {
    Busy,  // another process held a fresh lock until the time-out
    Io,    // the folder or the file could not be made; `text` says why
  };
  Kind kind;
  std::string text;
};

class LockGuard;

// Takes device.lock in `dir`, creating the folder when missing. A lock older than 20 s by the wall
// clock is stale and taken over; otherwise retries every 40 ms until `timeout` has passed.
std::expected<LockGuard, LockError> lock_device(const std::filesystem::path& dir,
                                                std::chrono::nanoseconds timeout);

// Proof that this process holds device.lock. Releasing deletes the file; the destructor releases,
// so the lock is given back on every path out of the owner's scope.
class LockGuard {
 public:
  LockGuard(LockGuard&& other) noexcept;
  LockGuard& operator=(LockGuard&& other) noexcept;
  LockGuard(const LockGuard&) = delete;
  LockGuard& operator=(const LockGuard&) = delete;
  ~LockGuard();

  const std::filesystem::path& path() const { return path_; }
  bool held() const { return held_; }

 private:
  friend std::expected<LockGuard, LockError> lock_device(const std::filesystem::path& dir,
                                                         std::chrono::nanoseconds timeout);
  friend void lock_guard_drop(LockGuard& guard);

  explicit LockGuard(std::filesystem::path path) : path_(std::move(path)) {}

  std::filesystem::path path_;
  bool held_ = true;
};

// Releases the lock now rather than at the end of the guard's scope; later calls do nothing.
void lock_guard_drop(LockGuard& guard);

// The time of the last sign-out everywhere (ms since the Unix epoch); 0 when there is none or it
// cannot be read.
std::int64_t read_signed_out_at(const std::filesystem::path& dir);

// Writes the signed-out stamp beside the held lock file. Only the holder of the device lock may
// write it; failures are ignored because the stamp is advisory.
void write_signed_out_at(const LockGuard& held, std::int64_t stamp);

}  // namespace signin

#pragma once

// An advisory lock on a whole file, held by this process until released; the OS lets it go when
// the process dies, however it dies.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace signin::detail {

class FileLock {
 public:
  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&&) = delete;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

 private:
  friend std::expected<std::optional<FileLock>, std::string> try_lock_file(
      const std::filesystem::path& file);
  explicit FileLock(int fd) : fd_(fd) {}

  int fd_;
};

// Creates `file` when missing (never through a link) and takes the lock on it; none, at once,
// while another holds it.
std::expected<std::optional<FileLock>, std::string> try_lock_file(
    const std::filesystem::path& file);

}  // namespace signin::detail

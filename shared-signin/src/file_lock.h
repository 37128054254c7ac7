#pragma once

// An advisory lock on a whole file, held by this process until released; the OS lets it go when
// the process dies, however it dies.

#include <expected>
#include <filesystem>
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
  friend std::expected<FileLock, std::string> lock_file(const std::filesystem::path& file);
  explicit FileLock(int fd) : fd_(fd) {}

  int fd_;
};

// Creates `file` when missing (never through a link) and waits until this process alone holds
// the lock on it.
std::expected<FileLock, std::string> lock_file(const std::filesystem::path& file);

}  // namespace signin::detail

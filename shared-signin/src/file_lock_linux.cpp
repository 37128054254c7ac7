#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "file_lock.h"

namespace signin::detail {
namespace {

std::string errno_text() { return std::error_code(errno, std::generic_category()).message(); }

}  // namespace

FileLock::FileLock(FileLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FileLock::~FileLock() {
  // Closing the only descriptor of the open file releases its lock.
  if (fd_ >= 0) ::close(fd_);
}

std::expected<std::optional<FileLock>, std::string> try_lock_file(
    const std::filesystem::path& file) {
  FileLock lock(::open(file.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (lock.fd_ < 0) return std::unexpected(errno_text());
  while (::flock(lock.fd_, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return std::nullopt;
    if (errno != EINTR) return std::unexpected(errno_text());
  }
  return lock;
}

}  // namespace signin::detail

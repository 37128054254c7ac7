#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "os.h"
#include "signin/fd.h"

namespace signin::detail {
namespace {

std::string errno_text() { return std::error_code(errno, std::generic_category()).message(); }

bool is_own_plain_file(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
}

}  // namespace

std::expected<void, std::string> make_private_dir(const std::filesystem::path& dir) {
  // "a/b/" names the folder b, whose parent is a.
  const std::filesystem::path target = dir.has_filename() ? dir : dir.parent_path();
  std::error_code ec;
  if (const auto parent = target.parent_path(); !parent.empty()) {
    std::filesystem::create_directories(parent, ec);
    if (ec) return std::unexpected(ec.message());
  }
  if (::mkdir(target.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(errno_text());
  if (!claim_private_dir(dir)) {
    return std::unexpected("the sign-in folder is not a folder of this user");
  }
  return {};
}

bool claim_private_dir(const std::filesystem::path& dir) {
  const std::filesystem::path target = dir.has_filename() ? dir : dir.parent_path();
  // The owner is checked, and the mode changed, on the very folder that was opened: a link, or a
  // folder swapped in between two calls by path, could point anywhere. A real folder of ours in
  // the shared base cannot be renamed or replaced by another user (the base is sticky).
  const Fd fd(::open(target.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || st.st_uid != ::geteuid()) return false;
  return (st.st_mode & 07777) == 0700 || ::fchmod(fd.get(), 0700) == 0;
}

std::expected<Created, std::string> create_new_file(const std::filesystem::path& file,
                                                    std::string_view content) {
  const Fd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (fd.get() < 0) {
    if (errno == EEXIST) return Created::AlreadyExists;
    return std::unexpected(errno_text());
  }
  write_all(fd.get(), content);
  return Created::Yes;
}

std::optional<std::chrono::sys_time<std::chrono::nanoseconds>> modified_time(
    const std::filesystem::path& file) {
  struct stat st {};
  if (::lstat(file.c_str(), &st) != 0) return std::nullopt;
  return std::chrono::sys_time<std::chrono::nanoseconds>(
      std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec));
}

bool remove_file(const std::filesystem::path& file) {
  return ::unlink(file.c_str()) == 0 || errno == ENOENT;
}

std::optional<std::string> read_own_file(const std::filesystem::path& file) {
  // Non-blocking: a pipe planted under the file's name must not hang the reader before the owner
  // check can turn it away.
  const Fd fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0 || !is_own_plain_file(fd.get())) return std::nullopt;
  std::string content;
  char buffer[4096];
  while (true) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) return content;
    content.append(buffer, static_cast<std::size_t>(n));
  }
}

bool write_own_file(const std::filesystem::path& file, std::string_view text) {
  // Emptied only once it is known to be ours: opening with O_TRUNC would cut another user's file.
  const Fd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644));
  return fd.get() >= 0 && is_own_plain_file(fd.get()) && ::ftruncate(fd.get(), 0) == 0 &&
         write_all(fd.get(), text);
}

unsigned long current_process_id() { return static_cast<unsigned long>(::getpid()); }

}  // namespace signin::detail

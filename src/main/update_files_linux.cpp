#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <utility>

#include "signin/fd.h"
#include "update_files.h"

namespace pelmo::update_files {
namespace {

using signin::Fd;
using signin::write_all;

std::string error_text(int code) {
  return std::error_code(code, std::generic_category()).message();
}

// Opens the download folder itself, never a link in its place, and makes sure that nobody but
// this user can have put anything into it: the installer that we later start lies there.
std::expected<Fd, std::string> open_private_folder(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir.parent_path(), ec);
  if (ec) return std::unexpected(ec.message());
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(error_text(errno));
  Fd folder(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (folder.get() < 0) return std::unexpected(error_text(errno));
  struct stat st {};
  if (::fstat(folder.get(), &st) != 0) return std::unexpected(error_text(errno));
  if (st.st_uid != ::geteuid() || (st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    return std::unexpected(error_text(EACCES));
  }
  return folder;
}

}  // namespace

std::filesystem::path temp_folder() {
  const char* dir = std::getenv("TMPDIR");
  return dir != nullptr && *dir != '\0' ? dir : "/tmp";
}

std::string user_id_text() { return std::to_string(::geteuid()); }

std::expected<void, std::string> create_download(const std::filesystem::path& dir,
                                                 const std::string& name) {
  auto folder = open_private_folder(dir);
  if (!folder) return std::unexpected(folder.error());
  const Fd file(::openat(folder->get(), name.c_str(),
                         O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (file.get() < 0) return std::unexpected(error_text(errno));
  return {};
}

std::expected<void, std::string> append(const std::filesystem::path& file, std::string_view bytes) {
  const Fd fd(::open(file.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(error_text(errno));
  struct stat before {};
  if (::fstat(fd.get(), &before) != 0) return std::unexpected(error_text(errno));
  if (!write_all(fd.get(), bytes)) {
    const int code = errno;
    // A full disk can take part of the piece before it refuses the rest. What it took is cut off
    // again: the file then holds exactly the bytes counted so far, and the page may send the
    // piece once more.
    (void)::ftruncate(fd.get(), before.st_size);
    return std::unexpected(error_text(code));
  }
  return {};
}

std::optional<std::uint64_t> length(const std::filesystem::path& file) {
  struct stat st {};
  if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

std::expected<void, std::string> make_runnable(const std::filesystem::path& file) {
  const Fd fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 ||
      ::fchmod(fd.get(), st.st_mode | S_IXUSR) != 0) {
    return std::unexpected(error_text(errno));
  }
  return {};
}

}  // namespace pelmo::update_files

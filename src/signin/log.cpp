#include <unistd.h>

#include <cerrno>
#include <string>

#include "pelmo/signin_log.h"

namespace pelmo {
namespace {

constexpr std::string_view kPrefix = "[pelmo-signin] ";

}  // namespace

void signin_log(std::string_view text) {
  std::string line;
  line.reserve(kPrefix.size() + text.size() + 1);
  line.append(kPrefix).append(text).push_back('\n');
  // One call for the whole line; only a short or interrupted write is continued, and a failing
  // standard error stream is nothing this program could report anywhere else.
  std::string_view rest = line;
  while (!rest.empty()) {
    const ssize_t written = ::write(STDERR_FILENO, rest.data(), rest.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace pelmo

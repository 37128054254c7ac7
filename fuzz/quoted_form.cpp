// The quoted form, which carries outside text (the panel address from the command line) into the
// page's initialization script: a JavaScript parser must read it back as exactly that text.

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>

#include "check.h"
#include "shell/text.h"
#include "signin/fd.h"

using pelmo::fuzz::check;
// libFuzzer's own timers interrupt system calls now and then; the write tries again.
using signin::write_all;

extern char** environ;

namespace {

// node with the reader script, behind two pipes; started once for the whole run.
int to_reader = -1;
int from_reader = -1;

std::optional<std::string> read_line(int fd) {
  std::string line;
  char c = 0;
  while (true) {
    const ssize_t got = ::read(fd, &c, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return std::nullopt;
    if (c == '\n') return line;
    line += c;
  }
}

std::string hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    out += kDigits[static_cast<unsigned char>(c) >> 4];
    out += kDigits[static_cast<unsigned char>(c) & 0xF];
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  int to[2], from[2];
  if (::pipe(to) != 0 || ::pipe(from) != 0) return 1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, to[0], 0);
  posix_spawn_file_actions_adddup2(&actions, from[1], 1);
  for (int fd : {to[0], to[1], from[0], from[1]}) posix_spawn_file_actions_addclose(&actions, fd);
  // Debian's JavaScript libraries (acorn among them) live outside node's own search path.
  ::setenv("NODE_PATH", "/usr/share/nodejs", 0);
  char* argv[] = {const_cast<char*>(PELMO_NODE), const_cast<char*>(PELMO_QUOTED_READER), nullptr};
  pid_t reader = 0;
  const int spawned = posix_spawn(&reader, PELMO_NODE, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return 1;
  ::close(to[0]);
  ::close(from[1]);
  to_reader = to[1];
  from_reader = from[0];
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto text = pelmo::fuzz::text_of(data, size);
  const std::string quoted = shell::quoted_form(text);

  check(write_all(to_reader, hex(text) + " " + hex(quoted) + "\n"),
        "the reader takes the quoted form");
  const auto verdict = read_line(from_reader);
  check(verdict.has_value(), "the reader answers");
  if (verdict != "ok") std::fprintf(stderr, "reader: %s\n", verdict->c_str());
  check(verdict == "ok", "the reader reads the text back");
  return 0;
}

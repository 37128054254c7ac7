#include <fcntl.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <future>
#include <system_error>
#include <thread>
#include <vector>

#include "process.h"

extern char** environ;

namespace pelmo {
namespace {

constexpr std::string_view kNoProgram = "no program to start";

std::string error_text(int error) {
  return std::error_code(error, std::generic_category()).message();
}

// The attributes and file actions of one start.
class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawnattr_init(&attr_);
    // A child starts with what an ordinary program expects, whichever thread starts it: no
    // blocked signals, and none ignored (a SIGPIPE ignored here would be ignored there too).
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr_, &none);
    posix_spawnattr_setsigdefault(&attr_, &all);
    posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawn_file_actions_init(&actions_);
    posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attr_);
  }

  SpawnSetup& discard(int fd) {
    posix_spawn_file_actions_addopen(&actions_, fd, "/dev/null", O_WRONLY, 0);
    return *this;
  }
  SpawnSetup& redirect(int fd, int to) {
    posix_spawn_file_actions_adddup2(&actions_, to, fd);
    return *this;
  }
  SpawnSetup& output(ChildOutput output) {
    if (output == ChildOutput::Discard) discard(STDOUT_FILENO).discard(STDERR_FILENO);
    return *this;
  }

  std::expected<pid_t, std::string> spawn(std::span<const std::string> argv) {
    if (argv.empty()) return std::unexpected(std::string(kNoProgram));
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, args[0], &actions_, &attr_, args.data(), environ);
    if (rc != 0) return std::unexpected(error_text(rc));
    return pid;
  }

 private:
  posix_spawnattr_t attr_;
  posix_spawn_file_actions_t actions_;
};

// Waits for our own child by its id only: a wait for any child would take the exit status of
// children that someone else (the web view's own processes, another caller here) waits for.
std::expected<int, std::string> wait_for(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::unexpected(error_text(errno));
  }
  return status;
}

}  // namespace

std::expected<ExitStatus, std::string> run_program(std::span<const std::string> argv,
                                                   ChildOutput output) {
  auto pid = SpawnSetup().output(output).spawn(argv);
  if (!pid) return std::unexpected(pid.error());
  auto status = wait_for(*pid);
  if (!status) return std::unexpected(status.error());
  if (!WIFEXITED(*status)) return ExitStatus{};
  return ExitStatus{WEXITSTATUS(*status)};
}

std::expected<std::string, std::string> read_program_output(std::span<const std::string> argv) {
  int out[2];
  // Close-on-exec, so that no other child started meanwhile keeps the pipe open.
  if (::pipe2(out, O_CLOEXEC) != 0) return std::unexpected(error_text(errno));
  auto pid = SpawnSetup().redirect(STDOUT_FILENO, out[1]).discard(STDERR_FILENO).spawn(argv);
  ::close(out[1]);
  if (!pid) {
    ::close(out[0]);
    return std::unexpected(pid.error());
  }
  std::string output;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(out[0], buffer, sizeof buffer);
    if (n > 0) {
      output.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(out[0]);
  (void)wait_for(*pid);
  return output;
}

std::expected<void, std::string> start_program(std::span<const std::string> argv,
                                               ChildOutput output) {
  // One thread starts the child and then waits for it, so that nothing is ever started without
  // something to reap it: when no thread can be had, nothing is started.
  std::promise<std::expected<void, std::string>> started;
  auto result = started.get_future();
  try {
    std::thread([argv = std::vector<std::string>(argv.begin(), argv.end()), output,
                 started = std::move(started)]() mutable {
      auto pid = SpawnSetup().output(output).spawn(argv);
      if (!pid) {
        started.set_value(std::unexpected(pid.error()));
        return;
      }
      started.set_value({});
      (void)wait_for(*pid);
    }).detach();
  } catch (const std::system_error& e) {
    return std::unexpected(e.code().message());
  }
  return result.get();
}

}  // namespace pelmo

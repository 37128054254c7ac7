#pragma once

// Runs a program as a real child process with its output captured, for tests that need more
// than one process or the built program itself.

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace pelmo::test {

struct ProcessResult {
  int exit_code = -1;  // -1 when ended by a signal
  int signal = 0;
  std::string out;
  std::string err;
};

// Changes to the inherited environment: a value sets the variable, none removes it.
using EnvChanges = std::map<std::string, std::optional<std::string>>;

class ChildProcess {
 public:
  // Starts argv[0] (looked up on PATH when it has no slash) with standard input from /dev/null;
  // none when it cannot be started.
  static std::optional<ChildProcess> spawn(const std::vector<std::string>& argv,
                                           const EnvChanges& env = {});

  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&&) = delete;
  ChildProcess(const ChildProcess&) = delete;
  ~ChildProcess();  // kills and reaps a child that is still running

  pid_t pid() const { return pid_; }

  // The next line of standard output, without its "\n"; none at the end of the output.
  std::optional<std::string> read_line();
  void kill(int signal);
  // Reads the rest of both outputs and reaps the child.
  ProcessResult wait();
  // The same once the child has ended; none, and nothing read, while it runs.
  std::optional<ProcessResult> try_wait();

 private:
  ChildProcess(pid_t pid, int out_fd, int err_fd) : pid_(pid), out_fd_(out_fd), err_fd_(err_fd) {}
  ProcessResult read_rest();

  pid_t pid_ = -1;
  int out_fd_ = -1;
  int err_fd_ = -1;
  std::string out_;  // read ahead by read_line
};

ProcessResult run_process(const std::vector<std::string>& argv, const EnvChanges& env = {});

}  // namespace pelmo::test

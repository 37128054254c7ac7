// A second process for the lock tests.
//   hold <dir>                   take the lock, print "locked", then wait to be killed
//   contend <dir> <log> <rounds> take and release the lock <rounds> times, writing "enter <pid>"
//                                and "leave <pid>" to <log> while holding it

#include <fcntl.h>
#include <signin/lock.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

bool append(int fd, const std::string& line) {
  return ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
}

int contend(const char* dir, const char* log, int rounds) {
  const int fd = ::open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return 3;
  const std::string pid = std::to_string(::getpid());
  for (int i = 0; i < rounds; ++i) {
    auto guard = signin::lock_device(dir, 30s);
    if (!guard) return 4;
    if (!append(fd, "enter " + pid + "\n")) return 5;
    // Long enough for the others to try while it is held.
    std::this_thread::sleep_for(2ms);
    if (!append(fd, "leave " + pid + "\n")) return 5;
  }
  ::close(fd);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "hold" && argc == 3) {
    auto guard = signin::lock_device(argv[2], 10s);
    if (!guard) return 4;
    std::printf("locked\n");
    std::fflush(stdout);
    while (true) ::pause();
  }
  if (mode == "contend" && argc == 5) return contend(argv[2], argv[3], std::stoi(argv[4]));
  std::fprintf(stderr, "usage: lock_holder hold <dir> | contend <dir> <log> <rounds>\n");
  return 2;
}

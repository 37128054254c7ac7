// A second process for the lock tests.
//   hold <dir>                   take the lock, print "locked", then wait to be killed
//   hold-stale-test <dir>        take the advisory lock under which stale locks are tested and
//                                deleted, print "locked", then wait to be killed
//   contend <dir> <log> <rounds> take and release the lock <rounds> times, writing "enter <pid>"
//                                and "leave <pid>" to <log> while holding it
//   turns <dir> <counter> <index> <count>
//                                take the lock <count> times; each time read the last record of
//                                <counter> and append the next one (see Record)
//   chaos <dir> <counter> <workers> <turns>
//                                run <workers> "turns" processes of <turns> turns each while
//                                killing holders at random and backdating the locks they leave;
//                                a killed worker is replaced by one that does its remaining
//                                turns. Prints "kills <k>" at the end.
//   herd <dir> <counter> <start> wait until <start> (ns on the monotonic clock), then make one
//                                turn
//   tally <counter>              print "turns <t> counter <c> out-of-turn <o>" (see Tally)

#include <fcntl.h>
#include <signin/lock.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"

namespace {

using namespace std::chrono_literals;
using pelmo::test::ChildProcess;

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

// One record of the counter file per completed turn: the counter after the turn and the index of
// the worker that made it, in a fixed width so that the last one is found without reading the
// rest. A record is appended with one write, so a killed holder leaves all of it or nothing.
struct Record {
  static constexpr std::size_t kSize = 12;  // "00000042 07\n"
  long value;
  int worker;

  std::string text() const {
    char line[32];
    std::snprintf(line, sizeof line, "%08ld %02d\n", value, worker);
    return line;
  }
};

std::optional<Record> parse_record(std::string_view text) {
  Record record{};
  if (text.size() != Record::kSize || text[8] != ' ' || text[11] != '\n') return std::nullopt;
  const char* const begin = text.begin();
  const auto value = std::from_chars(begin, begin + 8, record.value);
  const auto worker = std::from_chars(begin + 9, begin + 11, record.worker);
  if (value.ptr != begin + 8 || worker.ptr != begin + 11) return std::nullopt;
  return record;
}

// The read-modify-write that the lock must keep to one process at a time: two holders at once
// both read the same last record and append the same value.
bool take_turn(const std::filesystem::path& counter, int worker) {
  const int fd = ::open(counter.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  struct stat st {};
  long value = 0;
  bool ok = ::fstat(fd, &st) == 0 && st.st_size % Record::kSize == 0;
  if (ok && st.st_size > 0) {
    char last[Record::kSize];
    const auto record =
        ::pread(fd, last, sizeof last, st.st_size - static_cast<off_t>(Record::kSize)) ==
                static_cast<ssize_t>(sizeof last)
            ? parse_record({last, sizeof last})
            : std::nullopt;
    ok = record.has_value();
    if (record) value = record->value;
  }
  // Holds the lock a little while between the read and the write, so that a second holder
  // would overlap the first rather than follow it.
  std::this_thread::sleep_for(500us);
  ok = ok && append(fd, Record{value + 1, worker}.text());
  ::close(fd);
  return ok;
}

// Waits for the moment given on the monotonic clock, spinning through its last 20 ms, so
// that all of the herd try the lock within microseconds of each other without taking the CPU
// from the tests beside them for longer.
int herd(const char* dir, const char* counter, long long start_ns) {
  const auto start = std::chrono::steady_clock::time_point(std::chrono::nanoseconds(start_ns));
  std::this_thread::sleep_until(start - 20ms);
  while (std::chrono::steady_clock::now() < start) {
  }
  auto guard = signin::lock_device(dir, 30s);
  if (!guard) return 4;
  return take_turn(counter, 0) ? 0 : 5;
}

int turns(const char* dir, const char* counter, int worker, int count) {
  for (int i = 0; i < count; ++i) {
    // Long enough to outlast a lock that its dead creator never got to write its id into.
    auto guard = signin::lock_device(dir, 60s);
    if (!guard) return 4;
    if (!take_turn(counter, worker)) return 5;
  }
  return 0;
}

// What the counter file holds at the end: every turn made, the counter after the last one and
// the turns that did not follow the one before (the mark of two holders at once).
struct Tally {
  int turns = 0;
  long counter = 0;
  int out_of_turn = 0;
  std::map<int, int> per_worker;
};

Tally count_turns(const std::filesystem::path& counter) {
  Tally tally;
  const int fd = ::open(counter.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return tally;
  char buffer[Record::kSize];
  while (::read(fd, buffer, sizeof buffer) == static_cast<ssize_t>(sizeof buffer)) {
    const auto record = parse_record({buffer, sizeof buffer});
    if (!record) break;
    ++tally.turns;
    if (record->value != tally.counter + 1) ++tally.out_of_turn;
    tally.counter = record->value;
    ++tally.per_worker[record->worker];
  }
  ::close(fd);
  return tally;
}

// Dates the file behind `fd` back as far as a crash and 20 s would. Through the open file, so
// that a lock which has meanwhile been released and taken anew is never the one made old.
void backdate(int fd) {
  timespec then{};
  ::clock_gettime(CLOCK_REALTIME, &then);
  then.tv_sec -= 21;
  const timespec times[2] = {then, then};
  ::futimens(fd, times);
}

class Chaos {
 public:
  Chaos(std::string self, std::string dir, std::string counter, int turns)
      : self_(std::move(self)), dir_(std::move(dir)), counter_(std::move(counter)), turns_(turns) {}

  int run(int count) {
    for (int worker = 0; worker < count; ++worker) {
      if (!start(worker, turns_)) return 6;
    }
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> pause_ms(0, 3);
    while (!workers_.empty()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms(random)));
      if (!strike()) return 7;
      for (auto it = workers_.begin(); it != workers_.end();) {
        const auto result = it->second.process.try_wait();
        if (!result) {
          ++it;
          continue;
        }
        if (result->exit_code != 0) {
          std::fprintf(stderr, "worker %d ended with %d: %s\n", it->second.index, result->exit_code,
                       result->err.c_str());
          return 8;
        }
        it = workers_.erase(it);
      }
    }
    std::printf("kills %d\n", kills_);
    return 0;
  }

 private:
  struct Worker {
    int index;
    ChildProcess process;
  };

  bool start(int worker, int count) {
    auto child = ChildProcess::spawn(
        {self_, "turns", dir_, counter_, std::to_string(worker), std::to_string(count)});
    if (!child) return false;
    const pid_t pid = child->pid();
    workers_.emplace(pid, Worker{worker, std::move(*child)});
    return true;
  }

  // Kills the holder of the lock, if it is a worker, and makes its lock stale. A lock whose
  // creator died before writing its id is made stale once it has stayed empty for a second.
  bool strike() {
    const std::string lock_path = dir_ + "/device.lock";
    const int fd = ::open(lock_path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      empty_since_.reset();
      return true;
    }
    char text[32];
    const ssize_t n = ::read(fd, text, sizeof text);
    struct stat st {};
    ::fstat(fd, &st);
    pid_t pid = 0;
    if (n > 0) std::from_chars(text, text + n, pid);
    // Its inode and change time tell one empty file from the next.
    const std::pair<ino_t, long> file{st.st_ino, st.st_ctim.tv_nsec};
    if (pid == 0) {
      const auto now = std::chrono::steady_clock::now();
      if (!empty_since_ || empty_since_->file != file) empty_since_ = Sighting{file, now};
      if (now - empty_since_->since > 1s) backdate(fd);
      ::close(fd);
      return true;
    }
    empty_since_.reset();
    bool ok = true;
    if (const auto it = workers_.find(pid); it != workers_.end()) {
      it->second.process.kill(SIGKILL);
      const auto result = it->second.process.wait();
      const int index = it->second.index;
      workers_.erase(it);
      if (result.signal == SIGKILL) {
        ++kills_;
      } else if (result.exit_code != 0) {
        std::fprintf(stderr, "worker %d ended with %d: %s\n", index, result.exit_code,
                     result.err.c_str());
        ok = false;
      }
      // Dead now, so the lock it leaves is abandoned.
      backdate(fd);
      const int left = turns_ - count_turns(counter_).per_worker[index];
      ok = ok && (left <= 0 || start(index, left));
    } else {
      // Left by a worker killed while it held a lock other than the one it was killed for.
      backdate(fd);
    }
    ::close(fd);
    return ok;
  }

  struct Sighting {
    std::pair<ino_t, long> file;
    std::chrono::steady_clock::time_point since;
  };

  std::string self_, dir_, counter_;
  int turns_;
  std::map<pid_t, Worker> workers_;
  std::optional<Sighting> empty_since_;
  int kills_ = 0;
};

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
  if (mode == "hold-stale-test" && argc == 3) {
    const std::string file = std::string(argv[2]) + "/device.lock.stale-test";
    const int fd = ::open(file.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0) return 4;
    std::printf("locked\n");
    std::fflush(stdout);
    while (true) ::pause();
  }
  if (mode == "contend" && argc == 5) return contend(argv[2], argv[3], std::stoi(argv[4]));
  if (mode == "turns" && argc == 6) {
    return turns(argv[2], argv[3], std::stoi(argv[4]), std::stoi(argv[5]));
  }
  if (mode == "herd" && argc == 5) return herd(argv[2], argv[3], std::stoll(argv[4]));
  if (mode == "tally" && argc == 3) {
    const Tally tally = count_turns(argv[2]);
    std::printf("turns %d counter %ld out-of-turn %d\n", tally.turns, tally.counter,
                tally.out_of_turn);
    return 0;
  }
  if (mode == "chaos" && argc == 6) {
    return Chaos(argv[0], argv[2], argv[3], std::stoi(argv[5])).run(std::stoi(argv[4]));
  }
  std::fprintf(
      stderr,
      "usage: lock_holder hold <dir> | hold-stale-test <dir> | contend <dir> <log> <rounds> |"
      " turns <dir> <counter> <index> <count> | chaos <dir> <counter> <workers> <turns> |"
      " herd <dir> <counter> <start> | tally <counter>\n");
  return 2;
}

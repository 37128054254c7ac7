#include <fcntl.h>
#include <gtest/gtest.h>
#include <signin/lock.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

#include "child_process.h"
#include "scratch.h"

namespace signin {
namespace {

using namespace std::chrono_literals;
using pelmo::test::ChildProcess;
using pelmo::test::TempDir;

std::string read_text(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Dates the file's modification time `age` into the past (or the future, when negative).
void age_file(const std::filesystem::path& file, std::chrono::seconds age) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  now.tv_sec -= age.count();
  const timespec times[2] = {now, now};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

void plant_lock(const std::filesystem::path& dir, std::chrono::seconds age) {
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "device.lock") << "999999\n";
  age_file(dir / "device.lock", age);
}

TEST(DeviceLock, HoldsThePidUntilReleased) {
  const TempDir tmp;
  const auto dir = tmp.path() / "a" / "b" / "signin";
  const auto lock_file = dir / "device.lock";
  {
    auto guard = lock_device(dir, 0s);
    ASSERT_TRUE(guard);
    EXPECT_TRUE(guard->held());
    EXPECT_EQ(guard->path(), lock_file);
    EXPECT_EQ(read_text(lock_file), std::to_string(::getpid()) + "\n");
    struct stat st {};
    ASSERT_EQ(::stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700);

    // Held: a second taker in this process waits like any other.
    EXPECT_EQ(lock_device(dir, 0s).error().kind, LockError::Kind::Busy);
  }
  EXPECT_FALSE(std::filesystem::exists(lock_file));
}

TEST(DeviceLock, ReleasesOnceWhateverTheOwnerDoes) {
  const TempDir tmp;
  auto guard = lock_device(tmp.path(), 0s);
  ASSERT_TRUE(guard);
  lock_guard_drop(*guard);
  EXPECT_FALSE(guard->held());
  EXPECT_FALSE(std::filesystem::exists(guard->path()));

  // A later holder's file is not touched by the old guard, dropped again or destroyed.
  auto next = lock_device(tmp.path(), 0s);
  ASSERT_TRUE(next);
  lock_guard_drop(*guard);
  { auto moved = std::move(*guard); }
  EXPECT_TRUE(std::filesystem::exists(next->path()));

  // Moving hands the lock over; only the new owner releases it.
  {
    auto owner = std::move(*next);
    EXPECT_FALSE(next->held());
    EXPECT_TRUE(std::filesystem::exists(owner.path()));
  }
  EXPECT_FALSE(std::filesystem::exists(tmp.path() / "device.lock"));
}

TEST(DeviceLock, StalenessByTheFileAge) {
  struct Case {
    std::chrono::seconds age;
    std::chrono::milliseconds timeout;
    bool taken;
  };
  const Case cases[] = {
      // Stale: taken over at once, so even a zero time-out succeeds.
      {21s, 0ms, true},
      {3600s, 0ms, true},
      // Fresh: waited for until the time-out.
      {0s, 0ms, false},
      {19s, 300ms, false},
      // Dated in the future: never stolen.
      {-3600s, 300ms, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.age.count());
    const TempDir tmp;
    plant_lock(tmp.path(), c.age);
    auto guard = lock_device(tmp.path(), c.timeout);
    ASSERT_EQ(guard.has_value(), c.taken);
    if (c.taken) {
      EXPECT_EQ(read_text(tmp.path() / "device.lock"), std::to_string(::getpid()) + "\n");
    } else {
      EXPECT_EQ(guard.error().kind, LockError::Kind::Busy);
      EXPECT_EQ(read_text(tmp.path() / "device.lock"), "999999\n");
    }
  }
}

TEST(DeviceLock, StaleLockThatCannotBeDeletedEndsBusyAtTheTimeOut) {
  // A folder of that name cannot be unlinked, not even by root.
  const TempDir tmp;
  std::filesystem::create_directories(tmp.path() / "device.lock" / "inside");
  age_file(tmp.path() / "device.lock", 60s);
  const auto result = lock_device(tmp.path(), 200ms);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, LockError::Kind::Busy);
}

// The sign-in folder as a sibling app or another user may have left it. Each case starts from a
// folder of ours holding the stamp 42 and the lock, then changes it; the stamp is written with
// that lock, read back, and the lock taken anew.
TEST(SigninFolder, OursIsNarrowedAndUsedOthersAndLinksAreRefused) {
  constexpr uid_t kNobody = 65534;
  const struct {
    const char* name;
    mode_t mode;      // of the folder itself
    bool given_away;  // to another user
    bool linked;      // a link stands where the folder was; the folder is moved beside it
    bool used;
  } cases[] = {
      {"ours, group-writable (umask 002)", 0775, false, false, true},
      {"ours, open to its group only", 0770, false, false, true},
      {"ours, writable by anyone", 0777, false, false, true},
      {"ours, readable by others", 0755, false, false, true},
      {"ours, only the owner", 0700, false, false, true},
      {"another user's, private", 0700, true, false, false},
      {"another user's, open to all", 0777, true, false, false},
      {"a link to a folder of ours", 0700, false, true, false},
  };
  bool skipped = false;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.given_away && ::geteuid() != 0) {
      skipped = true;
      continue;
    }
    const TempDir tmp;
    const auto dir = tmp.path() / "signin";
    const auto real = c.linked ? tmp.path() / "moved" : dir;
    std::filesystem::create_directory(dir);
    std::ofstream(dir / "signed-out-at") << "42\n";
    auto held = lock_device(dir, 0s);
    ASSERT_TRUE(held);
    if (c.linked) {
      std::filesystem::rename(dir, real);
      std::filesystem::create_directory_symlink(real, dir);
    }
    ASSERT_EQ(::chmod(real.c_str(), c.mode), 0);
    if (c.given_away) {
      ASSERT_EQ(::chown(real.c_str(), kNobody, kNobody), 0);
    }

    EXPECT_EQ(read_signed_out_at(dir), c.used ? 42 : 0);
    write_signed_out_at(*held, 99);
    EXPECT_EQ(read_text(real / "signed-out-at"), c.used ? "99\n" : "42\n");
    EXPECT_EQ(read_signed_out_at(dir), c.used ? 99 : 0);
    lock_guard_drop(*held);
    ASSERT_FALSE(std::filesystem::exists(real / "device.lock"));

    auto again = lock_device(dir, 0s);
    EXPECT_EQ(again ? std::optional<LockError::Kind>() : again.error().kind,
              c.used ? std::nullopt : std::optional(LockError::Kind::Io));
    EXPECT_EQ(std::filesystem::exists(real / "device.lock"), c.used);
    struct stat st {};
    ASSERT_EQ(::lstat(real.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.used ? 0700 : c.mode);
  }
  if (skipped) GTEST_SKIP() << "the folders given away to another user need root";
}

TEST(DeviceLock, RefusesAFileInPlaceOfTheFolder) {
  const TempDir tmp;
  std::ofstream(tmp.path() / "file") << "x";
  EXPECT_EQ(lock_device(tmp.path() / "file", 0s).error().kind, LockError::Kind::Io);
}

TEST(DeviceLock, RefusesALinkInPlaceOfTheFolder) {
  const TempDir tmp;
  const auto real = tmp.path() / "real";
  std::filesystem::create_directory(real);
  ASSERT_EQ(::chmod(real.c_str(), 0700), 0);
  std::filesystem::create_directory_symlink(real, tmp.path() / "signin");
  const auto result = lock_device(tmp.path() / "signin", 0s);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, LockError::Kind::Io);
  EXPECT_FALSE(std::filesystem::exists(real / "device.lock"));
}

TEST(DeviceLock, MakesTheFolderPrivateAlsoWhenNamedWithATrailingSlash) {
  const TempDir tmp;
  for (const std::string name : {"plain", "slashed/"}) {
    const auto dir = tmp.path() / "base" / name;
    ASSERT_TRUE(lock_device(dir, 0s)) << name;
    struct stat st {};
    ASSERT_EQ(::stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << name;
  }
}

TEST(DeviceLock, FreshLockIsWaitedForUntilTheTimeOut) {
  const TempDir tmp;
  plant_lock(tmp.path(), 19s);
  const auto begin = std::chrono::steady_clock::now();
  const auto result = lock_device(tmp.path(), 300ms);
  ASSERT_FALSE(result);
  EXPECT_GE(std::chrono::steady_clock::now() - begin, 300ms);
}

TEST(DeviceLock, RefusesAFolderOfAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a folder away";
  const TempDir tmp;
  const auto dir = tmp.path() / "signin";
  std::filesystem::create_directory(dir);
  ::chmod(dir.c_str(), 0700);
  ASSERT_EQ(::chown(dir.c_str(), 65534, 65534), 0);
  const auto result = lock_device(dir, 0s);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, LockError::Kind::Io);
}

TEST(DeviceLock, ExcludesOtherProcesses) {
  const TempDir tmp;
  const auto dir = tmp.path() / "signin";
  const auto log = tmp.path() / "log";
  constexpr int kProcesses = 4;
  constexpr int kRounds = 15;
  std::vector<ChildProcess> children;
  for (int i = 0; i < kProcesses; ++i) {
    auto child = ChildProcess::spawn(
        {PELMO_LOCK_HOLDER, "contend", dir.string(), log.string(), std::to_string(kRounds)});
    ASSERT_TRUE(child);
    children.push_back(std::move(*child));
  }
  for (auto& child : children) {
    const auto result = child.wait();
    EXPECT_EQ(result.exit_code, 0) << result.err;
  }
  // While one holds the lock nobody else enters: every "enter" is followed by its own "leave".
  std::istringstream lines(read_text(log));
  std::string enter, leave;
  std::map<std::string, int> rounds;
  while (std::getline(lines, enter)) {
    ASSERT_TRUE(enter.starts_with("enter ")) << enter;
    ASSERT_TRUE(std::getline(lines, leave));
    ASSERT_EQ(leave, "leave " + enter.substr(6));
    ++rounds[enter.substr(6)];
  }
  EXPECT_EQ(rounds.size(), static_cast<std::size_t>(kProcesses));
  for (const auto& [pid, count] : rounds) EXPECT_EQ(count, kRounds) << pid;
  EXPECT_FALSE(std::filesystem::exists(dir / "device.lock"));
}

TEST(DeviceLock, StaleLockIsLeftAloneWhileAnotherProcessTestsIt) {
  const TempDir tmp;
  plant_lock(tmp.path(), 60s);
  auto tester = ChildProcess::spawn({PELMO_LOCK_HOLDER, "hold-stale-test", tmp.path().string()});
  ASSERT_TRUE(tester);
  ASSERT_EQ(tester->read_line(), "locked");
  // Busy at the time-out rather than waiting on the other tester without end.
  EXPECT_EQ(lock_device(tmp.path(), 200ms).error().kind, LockError::Kind::Busy);
  EXPECT_EQ(read_text(tmp.path() / "device.lock"), "999999\n");

  // A tester that dies mid-test holds up nobody.
  tester->kill(SIGKILL);
  EXPECT_EQ(tester->wait().signal, SIGKILL);
  EXPECT_TRUE(lock_device(tmp.path(), 0s));
}

struct Tally {
  int turns = 0;
  long counter = 0;
  int out_of_turn = 0;
};

// What the counter file of the lock_holder turns holds: every turn made, the counter after the
// last one, and the turns that did not follow the one before, the mark of two holders at once.
Tally tally(const std::filesystem::path& counter) {
  const auto result = pelmo::test::run_process({PELMO_LOCK_HOLDER, "tally", counter.string()});
  Tally tally;
  EXPECT_EQ(std::sscanf(result.out.c_str(), "turns %d counter %ld out-of-turn %d", &tally.turns,
                        &tally.counter, &tally.out_of_turn),
            3)
      << result.out << result.err;
  return tally;
}

TEST(DeviceLock, StaysExclusiveWhileHoldersCrash) {
  // 16 processes make 500 turns each of a read-modify-write under the lock, while a chaos
  // process kills holders and backdates what they leave, so that the others race to take over
  // stale locks all the time.
  const TempDir tmp;
  const auto dir = tmp.path() / "signin";
  const auto counter = tmp.path() / "counter";
  constexpr int kWorkers = 16;
  constexpr int kTurns = 500;
  const auto result =
      pelmo::test::run_process({PELMO_LOCK_HOLDER, "chaos", dir.string(), counter.string(),
                                std::to_string(kWorkers), std::to_string(kTurns)});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  int kills = 0;
  ASSERT_EQ(std::sscanf(result.out.c_str(), "kills %d", &kills), 1) << result.out;
  EXPECT_GT(kills, 0);
  const Tally end = tally(counter);
  EXPECT_EQ(end.out_of_turn, 0) << "turns made while another process held the lock too";
  EXPECT_EQ(end.turns, kWorkers * kTurns);
  EXPECT_EQ(end.counter, end.turns);
}

TEST(DeviceLock, ProcessesStartingTogetherTakeAStaleLockOneAtATime) {
  // Apps that start at the same moment after a crash all find the lock it left; exactly one of
  // them may take it over.
  const TempDir tmp;
  const auto dir = tmp.path() / "signin";
  const auto counter = tmp.path() / "counter";
  constexpr int kRounds = 15;
  constexpr int kProcesses = 16;
  for (int round = 0; round < kRounds; ++round) {
    plant_lock(dir, 60s);
    // Late enough for all of them to have started.
    const auto start = std::chrono::steady_clock::now() + 300ms;
    const std::string start_ns = std::to_string(
        std::chrono::duration_cast<std::chrono::nanoseconds>(start.time_since_epoch()).count());
    std::vector<ChildProcess> herd;
    for (int i = 0; i < kProcesses; ++i) {
      auto child = ChildProcess::spawn(
          {PELMO_LOCK_HOLDER, "herd", dir.string(), counter.string(), start_ns});
      ASSERT_TRUE(child);
      herd.push_back(std::move(*child));
    }
    for (auto& child : herd) {
      const auto result = child.wait();
      EXPECT_EQ(result.exit_code, 0) << result.err;
    }
  }
  const Tally end = tally(counter);
  EXPECT_EQ(end.out_of_turn, 0) << "turns made while another process held the lock too";
  EXPECT_EQ(end.turns, kRounds * kProcesses);
  EXPECT_EQ(end.counter, end.turns);
}

TEST(DeviceLock, CrashedHolderIsTakenOverOnceStale) {
  const TempDir tmp;
  auto holder = ChildProcess::spawn({PELMO_LOCK_HOLDER, "hold", tmp.path().string()});
  ASSERT_TRUE(holder);
  ASSERT_EQ(holder->read_line(), "locked");
  const std::string holder_pid = std::to_string(holder->pid());
  holder->kill(SIGKILL);
  EXPECT_EQ(holder->wait().signal, SIGKILL);

  const auto lock_file = tmp.path() / "device.lock";
  ASSERT_EQ(read_text(lock_file), holder_pid + "\n");
  EXPECT_EQ(lock_device(tmp.path(), 100ms).error().kind, LockError::Kind::Busy);

  age_file(lock_file, 21s);
  auto guard = lock_device(tmp.path(), 0s);
  ASSERT_TRUE(guard);
  EXPECT_EQ(read_text(lock_file), std::to_string(::getpid()) + "\n");
}

}  // namespace
}  // namespace signin

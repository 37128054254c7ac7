// Starting other programs, with real child processes.

#include "process.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace pelmo {
namespace {

using namespace std::chrono_literals;

class ProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/pelmo-process-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  static std::string read(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // The file's text once a child has written it whole (its last line ends in "\n").
  static std::string wait_for_file(const std::filesystem::path& file) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
      if (std::string text = read(file); text.ends_with('\n')) return text;
      std::this_thread::sleep_for(10ms);
    }
    return {};
  }

  std::filesystem::path dir_;
};

TEST_F(ProcessTest, WaitedProgramGivesItsExitCode) {
  const struct {
    std::vector<std::string> argv;
    std::optional<int> code;
  } cases[] = {
      {{"true"}, 0},
      {{"sh", "-c", "exit 3"}, 3},
      {{"sh", "-c", "kill -TERM $$"}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto status = run_program(c.argv, ChildOutput::Discard);
    ASSERT_TRUE(status.has_value()) << c.argv.back() << ": " << status.error();
    EXPECT_EQ(status->code, c.code) << c.argv.back();
    EXPECT_EQ(status->success(), c.code == 0) << c.argv.back();
  }
}

TEST_F(ProcessTest, ProgramThatCannotStartGivesTheReason) {
  const std::vector<std::string> missing{"pelmo-no-such-program"};
  const std::vector<std::string> not_runnable{(dir_ / "plain-file").string()};
  std::ofstream(not_runnable[0]) << "not a program\n";
  const struct {
    std::vector<std::string> argv;
    std::string error;
  } cases[] = {
      {missing, "No such file or directory"},
      {not_runnable, "Permission denied"},
      {{}, "no program to start"},
  };
  for (const auto& c : cases) {
    const std::string name = c.argv.empty() ? "(none)" : c.argv[0];
    EXPECT_EQ(run_program(c.argv, ChildOutput::Inherit).error(), c.error) << name;
    EXPECT_EQ(start_program(c.argv, ChildOutput::Discard).error(), c.error) << name;
    EXPECT_EQ(read_program_output(c.argv).error(), c.error) << name;
  }
}

TEST_F(ProcessTest, ArgumentsArriveAsGivenAndInputIsEmpty) {
  // No shell between us and the program: nothing in these is expanded, split or read as a
  // redirection.
  const std::vector<std::string> args{"a b", "$HOME", "; echo x", "", "-e", "*"};
  std::vector<std::string> argv{"sh", "-c", R"(printf '[%s]' "$@"; cat)", "sh"};
  argv.insert(argv.end(), args.begin(), args.end());
  auto output = read_program_output(argv);
  ASSERT_TRUE(output.has_value()) << output.error();
  EXPECT_EQ(*output, "[a b][$HOME][; echo x][][-e][*]");
}

TEST_F(ProcessTest, StandardStreamsAreNullOrOurs) {
  const auto ours = [](int fd) {
    return std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd)).string();
  };
  const struct {
    ChildOutput output;
    std::string streams;
  } cases[] = {
      {ChildOutput::Discard, "/dev/null\n/dev/null\n/dev/null\n"},
      {ChildOutput::Inherit, "/dev/null\n" + ours(1) + "\n" + ours(2) + "\n"},
  };
  for (const auto& c : cases) {
    const std::filesystem::path report = dir_ / "streams";
    std::filesystem::remove(report);
    // The shell's own streams, read before the report's redirection replaces its output.
    const std::vector<std::string> argv{
        "sh", "-c", R"(r=$(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2); echo "$r" > "$1")",
        "sh", report.string()};
    ASSERT_TRUE(run_program(argv, c.output).has_value());
    EXPECT_EQ(read(report), c.streams);

    std::filesystem::remove(report);
    ASSERT_TRUE(start_program(argv, c.output).has_value());
    EXPECT_EQ(wait_for_file(report), c.streams);
  }
}

TEST_F(ProcessTest, StartedProgramIsReapedWhenItEnds) {
  const std::filesystem::path report = dir_ / "pid";
  const std::vector<std::string> argv{"sh", "-c", R"(echo $$ > "$1")", "sh", report.string()};
  ASSERT_TRUE(start_program(argv, ChildOutput::Discard).has_value());
  const std::string pid = wait_for_file(report);
  ASSERT_FALSE(pid.empty());

  // A child that nobody waits for stays in the process table as a zombie.
  const std::filesystem::path entry = "/proc/" + pid.substr(0, pid.size() - 1);
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (std::filesystem::exists(entry) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_FALSE(std::filesystem::exists(entry)) << read(entry / "stat");

  // Whatever reaps the started ones leaves the exit status of a waited one to its caller.
  const std::vector<std::string> quick{"true"}, waited{"sh", "-c", "exit 7"};
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(start_program(quick, ChildOutput::Discard));
  EXPECT_EQ(run_program(waited, ChildOutput::Discard)->code, 7);
}

}  // namespace
}  // namespace pelmo

// Process start to the panel page loaded, and the summed proportional set size of the program
// and its web processes once loaded: the shell side by side with a bare WebKitGTK window loading
// the same page from the same loopback server. Prints both and their ratios, and the PSS of each
// kind of process split into its anonymous and file-backed parts.
//
//   startup_memory [runs]      (inside tests/support/test-session, which provides the display)

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "child_process.h"
#include "fake_webapp.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* kPage = R"(<!doctype html><html><body>panel<script>
fetch("/report", {method: "POST", body: "loaded"});
</script></body></html>)";

std::vector<pid_t> children_of(pid_t pid) {
  std::vector<pid_t> out;
  DIR* dir = opendir("/proc");
  if (dir == nullptr) return out;
  while (dirent* entry = readdir(dir)) {
    const pid_t candidate = std::atoi(entry->d_name);
    if (candidate <= 0) continue;
    std::ifstream stat("/proc/" + std::to_string(candidate) + "/stat");
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state;
    pid_t parent;
    rest >> state >> parent;
    if (parent == pid) out.push_back(candidate);
  }
  closedir(dir);
  return out;
}

// The proportional set size of one process, and the part of it that is its own anonymous memory
// (heap, stacks, JIT), which, unlike the file-backed part, does not depend on what else on the
// machine maps the same libraries.
struct Pss {
  long total_kib = 0;
  long anon_kib = 0;
  long file_kib = 0;
  Pss& operator+=(const Pss& other) {
    total_kib += other.total_kib;
    anon_kib += other.anon_kib;
    file_kib += other.file_kib;
    return *this;
  }
};

Pss pss_of(pid_t pid) {
  std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
  Pss pss;
  std::string line;
  std::getline(rollup, line);  // the address range of the whole
  while (std::getline(rollup, line)) {
    std::istringstream fields(line);
    std::string key;
    long kib = 0;
    fields >> key >> kib;
    if (key == "Pss:") pss.total_kib = kib;
    if (key == "Pss_Anon:") pss.anon_kib = kib;
    if (key == "Pss_File:") pss.file_kib = kib;
  }
  return pss;
}

std::string name_of(pid_t pid) {
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

// The page frames that a process has resident now. A page map shows frame numbers to root only;
// for anyone else the set stays empty.
void add_frames(pid_t pid, std::unordered_set<std::uint64_t>& frames) {
  const std::string dir = "/proc/" + std::to_string(pid);
  const int pagemap = open((dir + "/pagemap").c_str(), O_RDONLY | O_CLOEXEC);
  if (pagemap < 0) return;
  std::ifstream smaps(dir + "/smaps");
  std::string line;
  std::uint64_t begin = 0, end = 0;
  const std::uint64_t page = sysconf(_SC_PAGESIZE);
  while (std::getline(smaps, line)) {
    if (std::sscanf(line.c_str(), "%" SCNx64 "-%" SCNx64, &begin, &end) == 2) continue;
    long rss = 0;
    // Most of a web process's address space is reserved and never touched: only ranges with
    // resident pages are looked up.
    if (std::sscanf(line.c_str(), "Rss: %ld", &rss) != 1 || rss == 0) continue;
    std::vector<std::uint64_t> entries((end - begin) / page);
    const auto bytes = static_cast<ssize_t>(entries.size() * sizeof(std::uint64_t));
    const auto offset = static_cast<off_t>(begin / page * sizeof(std::uint64_t));
    if (pread(pagemap, entries.data(), bytes, offset) != bytes) {
      continue;
    }
    constexpr std::uint64_t kPresent = 1ull << 63, kFrame = (1ull << 55) - 1;
    for (std::uint64_t entry : entries) {
      if ((entry & kPresent) && (entry & kFrame) != 0) frames.insert(entry & kFrame);
    }
  }
  close(pagemap);
}

struct Sample {
  double start_ms = 0;
  std::map<std::string, Pss> by_role;
  // Every page resident in any process of the tree, counted once, wherever else it is mapped:
  // unlike the PSS, this does not move with what other programs on the machine map.
  long pages_kib = 0;
};

// The program and every process below it: the PSS summed by role (the program itself, and each
// kind of web process by its name), and the pages of the whole tree.
void read_memory(pid_t root, Sample& sample) {
  std::unordered_set<std::uint64_t> frames;
  std::vector<pid_t> todo{root};
  std::set<pid_t> seen;
  while (!todo.empty()) {
    const pid_t pid = todo.back();
    todo.pop_back();
    if (!seen.insert(pid).second) continue;
    sample.by_role[pid == root ? "UI process" : name_of(pid)] += pss_of(pid);
    add_frames(pid, frames);
    for (pid_t child : children_of(pid)) todo.push_back(child);
  }
  sample.pages_kib = static_cast<long>(frames.size() * (sysconf(_SC_PAGESIZE) / 1024));
}

std::optional<Sample> measure(pelmo::test::FakeWebApp& server, const std::string& program,
                              const std::vector<std::string>& args,
                              const pelmo::test::EnvChanges& env) {
  server.clear_requests();
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  const auto begin = Clock::now();
  auto run = pelmo::test::ChildProcess::spawn(argv, env);
  if (!run) return std::nullopt;
  while (server.requests_to("/report").empty()) {
    if (Clock::now() - begin > 30s) return std::nullopt;
    std::this_thread::sleep_for(2ms);
  }
  Sample sample;
  sample.start_ms = std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
  std::this_thread::sleep_for(2s);  // let the page settle before reading memory
  read_memory(run->pid(), sample);
  return sample;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

Pss sum(const Sample& sample) {
  Pss total;
  for (const auto& [role, pss] : sample.by_role) total += pss;
  return total;
}

double mib(long kib) { return static_cast<double>(kib) / 1024.0; }

// The median over the runs of one figure of a side.
template <class Figure>
double median_of(const std::vector<Sample>& side, Figure figure) {
  std::vector<double> values;
  values.reserve(side.size());
  for (const Sample& sample : side) values.push_back(figure(sample));
  return median(values);
}

// The median over the runs of the ratio of each shell run to the bare run just before it: a
// pair runs a few seconds apart, so whatever else the machine does then weighs on both alike.
template <class Figure>
double paired_ratio(const std::vector<Sample>& shell, const std::vector<Sample>& bare,
                    Figure figure) {
  std::vector<double> ratios;
  ratios.reserve(shell.size());
  for (std::size_t i = 0; i < shell.size(); ++i) {
    ratios.push_back(figure(shell[i]) / figure(bare[i]));
  }
  return median(ratios);
}

// True when the file-backed part of a side moved by more than 5% between runs: another program
// on the machine mapped the same libraries (another WebKit program does: it halves the share of
// every WebKit page), and the sums are not what the program costs on its own.
bool disturbed(const std::vector<Sample>& side) {
  std::vector<long> file;
  file.reserve(side.size());
  for (const Sample& sample : side) file.push_back(sum(sample).file_kib);
  const auto [low, high] = std::ranges::minmax(file);
  return high > low + low / 20;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  pelmo::test::FakeWebApp server({47321, PELMO_TEST_CERT, PELMO_TEST_KEY});
  server.route("GET", "/app/brisko-local", pelmo::test::Reply::html(kPage));
  server.route("POST", "/report", pelmo::test::Reply::json(200, "{}"));
  if (!server.start()) {
    std::fprintf(stderr, "cannot serve on port 47321\n");
    return 1;
  }
  const std::string address = "https://localhost:47321/app/brisko-local?standalone=1&sv=1.0.0.7";
  const pelmo::test::EnvChanges env{{"PELMO_SHARED_SIGNIN", "0"}, {"LANG", "C.UTF-8"}};

  std::vector<Sample> shell, bare;
  for (int i = 0; i < runs; ++i) {
    // Alternate, so that a slow phase of the machine hits both alike.
    auto bare_run = measure(server, PELMO_BARE, {address, PELMO_TEST_CERT, "localhost"}, env);
    auto shell_run = measure(server, PELMO_PROGRAM, {}, env);
    if (!bare_run || !shell_run) {
      std::fprintf(stderr, "a run did not load the page\n");
      return 1;
    }
    bare.push_back(std::move(*bare_run));
    shell.push_back(std::move(*shell_run));
  }

  auto start_ms = [](const Sample& sample) { return sample.start_ms; };
  auto total_mib = [](const Sample& sample) { return mib(sum(sample).total_kib); };
  auto pages_mib = [](const Sample& sample) { return mib(sample.pages_kib); };
  std::printf("runs: %d (medians)\n", runs);
  std::printf("%-22s %12s %12s %12s\n", "", "start (ms)", "PSS (MiB)", "pages (MiB)");
  std::printf("%-22s %12.1f %12.1f %12.1f\n", "pelmo_brisko_local", median_of(shell, start_ms),
              median_of(shell, total_mib), median_of(shell, pages_mib));
  std::printf("%-22s %12.1f %12.1f %12.1f\n", "bare WebKitGTK window", median_of(bare, start_ms),
              median_of(bare, total_mib), median_of(bare, pages_mib));
  std::printf("%-22s %11.3fx %11.3fx %11.3fx   (aim: start <= 1.10x, memory <= 1.05x)\n",
              "ratio (paired runs)", paired_ratio(shell, bare, start_ms),
              paired_ratio(shell, bare, total_mib), paired_ratio(shell, bare, pages_mib));

  std::set<std::string> roles;
  for (const auto* side : {&shell, &bare}) {
    for (const Sample& sample : *side) {
      for (const auto& [role, pss] : sample.by_role) roles.insert(role);
    }
  }
  std::printf("\n%-22s %-22s %-22s\n", "PSS by process (MiB)", "pelmo: all/anon/file",
              "bare: all/anon/file");
  for (const std::string& role : roles) {
    std::printf("%-22s", role.c_str());
    for (const auto* side : {&shell, &bare}) {
      for (long Pss::*figure : {&Pss::total_kib, &Pss::anon_kib, &Pss::file_kib}) {
        std::printf(" %6.1f", median_of(*side, [&](const Sample& sample) {
                      auto it = sample.by_role.find(role);
                      return it == sample.by_role.end() ? 0.0 : mib(it->second.*figure);
                    }));
      }
      std::printf("   ");
    }
    std::printf("\n");
  }
  if (disturbed(shell) || disturbed(bare)) {
    std::printf(
        "\nwarning: the file-backed PSS changed between runs: another program mapped the same\n"
        "libraries meanwhile, so the PSS figures depend on it (the pages do not); run on a quiet\n"
        "machine\n");
  }
  return 0;
}

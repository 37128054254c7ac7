// Process start to the panel page loaded, and the summed proportional set size of the program
// and its web processes once loaded: the shell side by side with a bare WebKitGTK window loading
// the same page from the same loopback server. Prints both and their ratios.
//
//   startup_memory [runs]      (inside tests/support/test-session, which provides the display)

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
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

long pss_kib(pid_t pid) {
  std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string key;
  long value;
  while (rollup >> key) {
    if (key == "Pss:") {
      rollup >> value;
      return value;
    }
  }
  return 0;
}

// The program and every process below it.
long tree_pss_kib(pid_t root) {
  long total = 0;
  std::vector<pid_t> todo{root};
  std::set<pid_t> seen;
  while (!todo.empty()) {
    const pid_t pid = todo.back();
    todo.pop_back();
    if (!seen.insert(pid).second) continue;
    total += pss_kib(pid);
    for (pid_t child : children_of(pid)) todo.push_back(child);
  }
  return total;
}

struct Sample {
  double start_ms = 0;
  double pss_mib = 0;
};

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
  sample.pss_mib = tree_pss_kib(run->pid()) / 1024.0;
  return sample;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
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

  std::vector<double> shell_ms, shell_mib, bare_ms, bare_mib;
  for (int i = 0; i < runs; ++i) {
    // Alternate, so that a slow phase of the machine hits both alike.
    auto bare = measure(server, PELMO_BARE, {address, PELMO_TEST_CERT, "localhost"}, env);
    auto shell = measure(server, PELMO_PROGRAM, {}, env);
    if (!bare || !shell) {
      std::fprintf(stderr, "a run did not load the page\n");
      return 1;
    }
    bare_ms.push_back(bare->start_ms);
    bare_mib.push_back(bare->pss_mib);
    shell_ms.push_back(shell->start_ms);
    shell_mib.push_back(shell->pss_mib);
  }

  const double sm = median(shell_ms), bm = median(bare_ms);
  const double sp = median(shell_mib), bp = median(bare_mib);
  std::printf("runs: %d (medians)\n", runs);
  std::printf("%-22s %12s %12s\n", "", "start (ms)", "PSS (MiB)");
  std::printf("%-22s %12.1f %12.1f\n", "pelmo_brisko_local", sm, sp);
  std::printf("%-22s %12.1f %12.1f\n", "bare WebKitGTK window", bm, bp);
  std::printf("%-22s %11.3fx %11.3fx   (aim: start <= 1.10x, memory <= 1.05x)\n", "ratio", sm / bm,
              sp / bp);
  return 0;
}

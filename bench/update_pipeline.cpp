// Installer bytes per second from the first begin to the file complete on disk: the program's
// update commands (the real program, its panel page served over https by the fake web
// application) beside a bare WebKitGTK handler that gets the same messages, decodes them with the
// same base64 rules and writes the bytes. The same page drives both: a 256 MiB installer in
// pieces of 3 MiB of base64, encoded before the clock starts. Prints both, their ratio and the
// growth of the program's peak resident memory over the hand-over.
//
//   update_pipeline [runs]      (inside tests/support/test-session, which provides the display)

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "fake_webapp.h"
#include "scratch.h"
#include "update_bench.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

// The panel page: it waits for the driver to note the program's memory before the clock starts.
const std::string kShellPage = pelmo::bench::update_page(
    "(cmd, args) => window.__PELMO_SHELL__.core.invoke(cmd, args)",
    "(numbers) => fetch('/report', {method: 'POST', body: JSON.stringify(numbers)})",
    R"(async () => {
      await fetch('/ready', {method: 'POST'});
      while ((await fetch('/go')).status !== 200) await new Promise(r => setTimeout(r, 20));
    })");

struct Run {
  double bytes_per_second = 0;
  double rss_growth_mib = 0;
};

std::optional<double> rate_of(const json& numbers, const char* side) {
  if (!numbers.is_object() || !numbers.contains("seconds")) {
    std::fprintf(stderr, "%s gave no numbers: %s\n", side, numbers.dump().c_str());
    return std::nullopt;
  }
  return numbers["bytes"].get<double>() / numbers["seconds"].get<double>();
}

// A field of /proc/<pid>/status in KiB.
long status_kib(pid_t pid, std::string_view field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(field)) return std::atol(line.c_str() + field.size());
  }
  return 0;
}

std::optional<double> measure_bare(const fs::path& folder) {
  const auto run = pelmo::test::run_process({"timeout", "600", PELMO_UPDATE_BARE, folder.string()});
  std::optional<json> found;
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) {
    auto parsed = json::parse(line, nullptr, false);
    if (parsed.is_object()) found = std::move(parsed);
  }
  fs::remove(folder / pelmo::bench::kBenchInstaller);
  if (!found) std::fprintf(stderr, "bare handler (exit %d): %s\n", run.exit_code, run.err.c_str());
  return found ? rate_of(*found, "bare handler") : std::nullopt;
}

template <class Done>
bool wait_for(Done done, std::chrono::seconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

std::optional<Run> measure_shell(pelmo::test::FakeWebApp& server, std::atomic<bool>& go,
                                 const fs::path& runtime) {
  server.clear_requests();
  go = false;
  auto program = pelmo::test::ChildProcess::spawn(
      {PELMO_PROGRAM}, {{"PELMO_SHARED_SIGNIN", "0"},
                        {"PELMO_SIGNIN_DIR", (runtime / "signin").string()},
                        {"XDG_RUNTIME_DIR", runtime.string()},
                        {"LANG", "C.UTF-8"}});
  if (!program) return std::nullopt;
  if (!wait_for([&] { return !server.requests_to("/ready").empty(); }, 60s)) {
    std::fprintf(stderr, "the panel page did not get ready\n");
    return std::nullopt;
  }
  // The peak from here on is the hand-over's.
  std::ofstream("/proc/" + std::to_string(program->pid()) + "/clear_refs") << "5";
  const long before_kib = status_kib(program->pid(), "VmRSS:");
  go = true;
  if (!wait_for([&] { return !server.requests_to("/report").empty(); }, 600s)) {
    std::fprintf(stderr, "the program did not finish the hand-over\n");
    return std::nullopt;
  }
  const long peak_kib = status_kib(program->pid(), "VmHWM:");
  program->kill(SIGTERM);
  program->wait();
  fs::remove(runtime / "pelmo-update" / pelmo::bench::kBenchInstaller);
  const auto rate =
      rate_of(json::parse(server.requests_to("/report").front().body, nullptr, false), "program");
  if (!rate) return std::nullopt;
  return Run{*rate, static_cast<double>(peak_kib - before_kib) / 1024.0};
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  pelmo::test::TempDir scratch;
  const fs::path runtime = scratch.path() / "run";
  fs::create_directory(runtime);
  fs::permissions(runtime, fs::perms::owner_all);

  std::atomic<bool> go{false};
  pelmo::test::FakeWebApp server({47321, PELMO_TEST_CERT, PELMO_TEST_KEY});
  server.route("GET", "/app/brisko-local", pelmo::test::Reply::html(kShellPage));
  server.route("POST", "/ready", pelmo::test::Reply::json(200, "{}"));
  server.route("GET", "/go", [&](const pelmo::test::RecordedRequest&) {
    return pelmo::test::Reply::json(go ? 200 : 503, "{}");
  });
  server.route("POST", "/report", pelmo::test::Reply::json(200, "{}"));
  if (!server.start()) {
    std::fprintf(stderr, "cannot serve on port 47321\n");
    return 1;
  }

  constexpr double kMiB = 1024.0 * 1024.0;
  std::vector<double> shell, bare, ratios, growth;
  for (int i = 0; i < runs; ++i) {
    // Alternate, so that a slow phase of the machine hits both alike.
    auto bare_run = measure_bare(runtime / "pelmo-update");
    auto shell_run = measure_shell(server, go, runtime);
    if (!bare_run || !shell_run) return 1;
    bare.push_back(*bare_run);
    shell.push_back(shell_run->bytes_per_second);
    ratios.push_back(shell_run->bytes_per_second / *bare_run);
    growth.push_back(shell_run->rss_growth_mib);
    std::printf("run %d: %.1f against %.1f MiB/s, %.3fx, peak RSS growth %.1f MiB\n", i + 1,
                shell.back() / kMiB, bare.back() / kMiB, ratios.back(), growth.back());
  }

  std::printf("runs: %d (medians); %zu MiB installer in pieces of 3 MiB of base64\n", runs,
              pelmo::bench::kInstallerBytes >> 20);
  std::printf("%-26s %14s %18s\n", "", "MiB/s", "peak RSS growth");
  std::printf("%-26s %14.1f %14.1f MiB\n", "pelmo_brisko_local", median(shell) / kMiB,
              median(growth));
  std::printf("%-26s %14.1f\n", "bare WebKitGTK handler", median(bare) / kMiB);
  std::printf("%-26s %13.3fx   (aim: >= 0.80x, peak RSS growth < 64 MiB; max growth %.1f MiB)\n",
              "ratio (paired runs)", median(ratios),
              *std::max_element(growth.begin(), growth.end()));
  return 0;
}

// Page -> native -> page round trip of a trivial command: the shell's core.invoke of "echo"
// beside a bare WebKitGTK window whose message handler replies with the text it got. The same
// page script drives both: 10,000 sequential calls, timed natively from one arrival to the next
// (p50 and p99), then messages per second with 64 calls in flight, timed by the page. Prints both
// and their ratios.
//
//   ipc_roundtrip [runs]      (inside tests/support/test-session, which provides the display)

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "ipc_bench.h"

namespace {

struct Numbers {
  double p50_us = 0;
  double p99_us = 0;
  double per_second = 0;
};

// The page's numbers: the last line of the program's output that is a JSON object.
std::optional<Numbers> measure(const char* program) {
  const pelmo::test::EnvChanges env{{"WEBKIT_DISABLE_DMABUF_RENDERER", "1"},
                                    {"WEBKIT_DISABLE_COMPOSITING_MODE", "1"}};
  const auto run = pelmo::test::run_process({"timeout", "120", program}, env);
  std::optional<nlohmann::json> found;
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) {
    auto parsed = nlohmann::json::parse(line, nullptr, false);
    if (parsed.is_object()) found = std::move(parsed);
  }
  if (!found || !found->contains("p50_us")) {
    std::fprintf(stderr, "%s gave no numbers (exit %d): %s%s\n", program, run.exit_code,
                 found ? found->dump().c_str() : "", run.err.c_str());
    return std::nullopt;
  }
  return Numbers{found->at("p50_us"), found->at("p99_us"), found->at("per_second")};
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

Numbers median_of(const std::vector<Numbers>& runs) {
  auto of = [&](double Numbers::*field) {
    std::vector<double> values;
    values.reserve(runs.size());
    for (const Numbers& run : runs) values.push_back(run.*field);
    return median(values);
  };
  return {of(&Numbers::p50_us), of(&Numbers::p99_us), of(&Numbers::per_second)};
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  std::vector<Numbers> shell, bare;
  for (int i = 0; i < runs; ++i) {
    // Alternate, so that a slow phase of the machine hits both alike.
    auto bare_run = measure(PELMO_IPC_BARE);
    auto shell_run = measure(PELMO_IPC_SHELL);
    if (!bare_run || !shell_run) return 1;
    bare.push_back(*bare_run);
    shell.push_back(*shell_run);
    std::printf("run %d: p50 %.1f / %.1f us, p99 %.1f / %.1f us, %.0f / %.0f messages/s\n", i + 1,
                shell_run->p50_us, bare_run->p50_us, shell_run->p99_us, bare_run->p99_us,
                shell_run->per_second, bare_run->per_second);
  }

  const Numbers s = median_of(shell), b = median_of(bare);
  std::printf("runs: %d (medians); %d sequential calls, then %d with %d in flight\n", runs,
              pelmo::bench::kTimedCalls, pelmo::bench::kPipedCalls, pelmo::bench::kInFlight);
  std::printf("%-22s %12s %12s %14s\n", "", "p50 (us)", "p99 (us)", "messages/s");
  std::printf("%-22s %12.1f %12.1f %14.0f\n", "shell core.invoke", s.p50_us, s.p99_us,
              s.per_second);
  std::printf("%-22s %12.1f %12.1f %14.0f\n", "bare WebKitGTK echo", b.p50_us, b.p99_us,
              b.per_second);
  std::printf(
      "%-22s %11.3fx %11.3fx %13.3fx   (aim: p50 <= 1.10x, p99 <= 1.20x, messages/s >= 0.80x)\n",
      "ratio", s.p50_us / b.p50_us, s.p99_us / b.p99_us, s.per_second / b.per_second);
  return 0;
}

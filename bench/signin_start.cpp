// Process start to the panel page loaded, with a stored shared record (refresh, ticket and the
// hand-off page before the panel) beside the start without one, against the same loopback
// server in one run. Prints both and their ratio.
//
//   signin_start [runs]      (inside tests/support/test-session: display and Secret Service)

#include <signin/record.h>
#include <signin/vault.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "fake_webapp.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using pelmo::test::Reply;

// Launches the program in pairs against one local server, first with an empty vault and then with
// a stored record, and compares the times. A launch counts as finished when the page's script
// posts to /report, which start_ms waits for by polling the server's request log. The vault and
// that log are shared between launches, so the order of deleting, starting, storing and starting
// again matters.
constexpr const char* kPage = R"(<!doctype html><html><body>panel<script>
fetch("/report", {method: "POST", body: "loaded"});
</script></body></html>)";
const std::string kPanelAddress =
    "https://localhost:47321/app/brisko-local?standalone=1&sv=1.0.0.7";

std::optional<double> start_ms(pelmo::test::FakeWebApp& server,
                               const pelmo::test::EnvChanges& env) {
  // Without this, the /report of the previous launch would end the wait at once.
  server.clear_requests();
  const auto begin = Clock::now();
  auto run = pelmo::test::ChildProcess::spawn({PELMO_PROGRAM}, env);
  if (!run) return std::nullopt;
  // Polling sleeps 1 ms between looks, so a result can be late by about that much. A launch that
  // has not reported after 30 seconds gives no value.
  while (server.requests_to("/report").empty()) {
    if (Clock::now() - begin > 30s) return std::nullopt;
    std::this_thread::sleep_for(1ms);
  }
  return std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
}

// Sorts its own copy. An even count takes the upper of the two middle values: 1, 2, 3, 4 gives 3.
// No values give 0.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

bool store_record() {
  const auto record = signin::shared_record_new("user-1", "refresh-bench-0123456789");
  return record && signin::vault_write(signin::vault_new(), signin::shared_record_to_json(*record));
}

}  // namespace

int main(int argc, char** argv) {
  // Text that is not a number reads as 0 and is raised to 1 run.
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  pelmo::test::FakeWebApp server({47321, PELMO_TEST_CERT, PELMO_TEST_KEY});
  server.route("GET", "/app/brisko-local", Reply::html(kPage));
  server.route("POST", "/report", Reply::json(200, "{}"));
  server.route("POST", "/api/auth/refresh",
               Reply::json(200, R"({"token":"access","refreshToken":"refresh-bench-0123456789"})"));
  server.route("POST", "/api/sso/ticket",
               Reply::json(200, R"({"ticket":"ticket-0123456789abcdef"})"));
  // The redirect leads to the panel address, whose page then posts the report, so the time with a
  // record includes this extra hop.
  Reply hand_off = Reply::json(302, "");
  hand_off.headers.emplace_back("Location", kPanelAddress);
  server.route("GET", "/api/sso/session", hand_off);
  if (!server.start()) {
    std::fprintf(stderr, "cannot serve on port 47321\n");
    return 1;
  }
  const auto dir =
      std::filesystem::temp_directory_path() / ("pelmo-bench-signin-" + std::to_string(::getpid()));
  const pelmo::test::EnvChanges env{{"PELMO_SIGNIN_DIR", dir.string()}, {"LANG", "C.UTF-8"}};

  std::vector<double> shared, own, ratios;
  for (int i = 0; i < runs; ++i) {
    // Alternate, so that a slow phase of the machine hits both alike.
    (void)signin::vault_delete(signin::vault_new());
    // Measured with the vault just emptied; from the second round on, it would otherwise still
    // hold the record of the round before.
    const auto without = start_ms(server, env);
    if (!store_record()) {
      std::fprintf(stderr, "cannot store the record (no Secret Service?)\n");
      return 1;
    }
    const auto with = start_ms(server, env);
    // The log was cleared when the second launch began, so a session request in it can only come
    // from the start with a record. This keeps a start that skipped the hand-off from counting as
    // a shared one.
    if (!without || !with || server.requests_to("/api/sso/session").empty()) {
      std::fprintf(stderr, "a run did not load the page%s\n",
                   with ? "" : " through the ticket hand-off");
      return 1;
    }
    own.push_back(*without);
    shared.push_back(*with);
    ratios.push_back(*with / *without);
  }
  (void)signin::vault_delete(signin::vault_new());
  std::filesystem::remove_all(dir);

  std::printf("runs: %d (medians)\n", runs);
  std::printf("%-28s %12s\n", "", "start (ms)");
  std::printf("%-28s %12.1f\n", "shared sign-in (hand-off)", median(shared));
  std::printf("%-28s %12.1f\n", "own sign-in (no record)", median(own));
  // The median of the pairwise ratios can differ from the ratio of the medians above. With own
  // times 400, 500, 1000 and shared times 440, 600, 1050, the pairs give 1.1, 1.2 and 1.05, so 1.1
  // is printed, while the medians would give 600 / 500 = 1.2.
  std::printf("%-28s %11.3fx   (aim: <= 1.15x)\n", "ratio (paired runs)", median(ratios));
  return 0;
}

#pragma once

// What both sides of the IPC round-trip benchmark share: the page, which differs between them
// only in the call and in how its numbers go home, and the native clock of the round trips.
//
// The page's own clock (performance.now) steps in whole milliseconds in WebKitGTK, coarser than a
// round trip. So the native side times them: the page makes its timed calls one after another,
// and the time from one call's arrival to the next is one whole trip native -> page -> native.

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace pelmo::bench {

inline constexpr int kWarmUpCalls = 1000;
inline constexpr int kTimedCalls = 10000;
inline constexpr int kPipedCalls = 20000;
inline constexpr int kInFlight = 64;

// `call` is a JavaScript function expression text -> Promise of the echoed text; `report` sends
// the page's numbers (a plain object) to the native side.
inline std::string ipc_page(std::string_view call, std::string_view report) {
  std::string page = R"html(<!doctype html>
<html><head><meta charset="utf-8"><title>ipc</title></head><body><script>
const call = )html";
  page += call;
  page += ";\nconst report = ";
  page += report;
  page += ";\nconst warmUp = " + std::to_string(kWarmUpCalls) +
          ", timed = " + std::to_string(kTimedCalls) + ", piped = " + std::to_string(kPipedCalls) +
          ", inFlight = " + std::to_string(kInFlight) + ";";
  page += R"html(
(async () => {
  const text = 'ping';
  try {
    // Lets the JIT settle before anything counts.
    for (let i = 0; i < warmUp; ++i) await call(text);
    // One more than timed: the native side times from one arrival to the next.
    for (let i = 0; i <= timed; ++i) {
      const echoed = await call(text);
      if (echoed !== text) throw new Error('wrong echo: ' + echoed);
    }

    // Throughput: a fixed number of calls with a window of them in flight; long enough for the
    // millisecond clock.
    const begin = performance.now();
    await new Promise((resolve, reject) => {
      let sent = 0, done = 0;
      const pump = () => {
        if (sent === piped) return;
        ++sent;
        call(text).then(() => {
          if (++done === piped) resolve(); else pump();
        }, reject);
      };
      for (let i = 0; i < inFlight; ++i) pump();
    });
    await report({per_second: piped / ((performance.now() - begin) / 1000)});
  } catch (error) {
    await report({error: String(error)});
  }
})();
</script></body></html>)html";
  return page;
}

// Called first thing for every echo call on the main thread; keeps the arrival times of the
// timed calls.
class RoundTrips {
 public:
  void arrived() {
    if (count_ >= kWarmUpCalls && count_ <= kWarmUpCalls + kTimedCalls) {
      arrivals_[count_ - kWarmUpCalls] = Clock::now();
    }
    ++count_;
  }

  // One JSON line: p50 and p99 of the round trips in microseconds, and the page's numbers.
  void print(nlohmann::json page) const {
    std::vector<double> trips;
    for (std::size_t i = 1; i < arrivals_.size(); ++i) {
      trips.push_back(
          std::chrono::duration<double, std::micro>(arrivals_[i] - arrivals_[i - 1]).count());
    }
    std::sort(trips.begin(), trips.end());
    if (count_ > kWarmUpCalls + kTimedCalls) {
      page["p50_us"] = trips[trips.size() / 2];
      page["p99_us"] = trips[trips.size() * 99 / 100];
    }
    std::printf("%s\n", page.dump().c_str());
    std::fflush(stdout);
  }

 private:
  using Clock = std::chrono::steady_clock;
  std::array<Clock::time_point, kTimedCalls + 1> arrivals_{};
  long count_ = 0;
};

}  // namespace pelmo::bench

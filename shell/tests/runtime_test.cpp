#include "shell/runtime.h"

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>

namespace shell {
namespace {

TEST(Runtime, TaskWaitsForBlockingWork) {
  Runtime runtime;
  std::promise<int> result;
  runtime.spawn([&] {
    auto value = runtime.run_blocking([] { return 41 + 1; });
    result.set_value(value ? *value : -1);
  });
  EXPECT_EQ(result.get_future().get(), 42);
}

TEST(Runtime, BlockingWorkThatThrowsIsBlockingFailed) {
  Runtime runtime;
  auto value = runtime.run_blocking([]() -> int { throw std::runtime_error("boom"); });
  EXPECT_FALSE(value);
  auto nothing = runtime.run_blocking([] { throw std::runtime_error("boom"); });
  EXPECT_FALSE(nothing);
}

TEST(Runtime, AfterShutdownBlockingWorkFailsAtOnce) {
  Runtime runtime;
  runtime.shutdown();
  runtime.shutdown();
  bool ran = false;
  EXPECT_FALSE(runtime.run_blocking([&] { ran = true; }));
  EXPECT_FALSE(ran);
}

TEST(Runtime, ThrowingTaskDoesNotStopThePool) {
  Runtime runtime;
  runtime.spawn([] { throw std::runtime_error("boom"); });
  std::promise<void> ran;
  runtime.spawn([&] { ran.set_value(); });
  ran.get_future().get();
}

TEST(Runtime, ShutdownFinishesQueuedWork) {
  std::atomic<int> done{0};
  {
    Runtime runtime;
    for (int i = 0; i < 20; ++i) {
      runtime.spawn([&] {
        if (runtime.run_blocking([] { return 1; })) ++done;
      });
    }
  }
  EXPECT_EQ(done, 20);
}

}  // namespace
}  // namespace shell

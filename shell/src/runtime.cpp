#include "shell/runtime.h"

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <atomic>
#include <mutex>

namespace shell {
namespace {

constexpr std::size_t kTaskThreads = 4;
constexpr std::size_t kBlockingThreads = 8;

}  // namespace

struct Runtime::Pools {
  asio::thread_pool tasks{kTaskThreads};
  asio::thread_pool blocking{kBlockingThreads};
  std::atomic<bool> accepting{true};
  std::once_flag joined;
};

Runtime::Runtime() : pools_(std::make_unique<Pools>()) {}

Runtime::~Runtime() { shutdown(); }

void Runtime::spawn(std::function<void()> task) {
  if (!pools_->accepting) return;
  asio::post(pools_->tasks, [task = std::move(task)] {
    try {
      task();
    } catch (...) {
      // A task has nobody to report to; its responder (if it had one) answers for it.
    }
  });
}

void Runtime::post_blocking(std::function<void()> job) {
  // A refused job is destroyed here, which breaks its promise: the waiting task learns at once
  // that the work failed instead of waiting for a pool that no longer runs.
  if (!pools_->accepting) return;
  asio::post(pools_->blocking, std::move(job));
}

void Runtime::shutdown() {
  pools_->accepting = false;
  std::call_once(pools_->joined, [this] {
    // Tasks first: they may still be waiting for blocking work, which keeps running meanwhile.
    pools_->tasks.join();
    pools_->blocking.join();
  });
}

}  // namespace shell

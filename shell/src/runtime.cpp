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
  std::atomic<bool> accepting_tasks{true};
  std::atomic<bool> accepting_blocking{true};
  std::once_flag joined;
};

Runtime::Runtime() : pools_(std::make_unique<Pools>()) {}

Runtime::~Runtime() { shutdown(); }

void Runtime::spawn(std::move_only_function<void()> task) {
  if (!pools_->accepting_tasks) return;
  asio::post(pools_->tasks, [task = std::move(task)]() mutable {
    try {
      task();
    } catch (...) {  // NOLINT(bugprone-empty-catch)
      // A task has nobody to report to; its responder (if it had one) answers for it.
    }
  });
}

void Runtime::post_blocking(std::function<void()> job) {
  // A refused job is destroyed here, which breaks its promise: the waiting task learns at once
  // that the work failed instead of waiting for a pool that no longer runs.
  if (!pools_->accepting_blocking) return;
  asio::post(pools_->blocking, std::move(job));
}

void Runtime::shutdown() {
  std::call_once(pools_->joined, [this] {
    // Tasks already queued still finish, and so does the blocking work they wait for: the
    // blocking pool closes only after the last task.
    pools_->accepting_tasks = false;
    pools_->tasks.join();
    pools_->accepting_blocking = false;
    pools_->blocking.join();
  });
}

}  // namespace shell

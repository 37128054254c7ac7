#pragma once

#include <exception>
#include <expected>
#include <functional>
#include <future>
#include <memory>
#include <type_traits>

namespace shell {

// Blocking work that ended without a result (it threw, or the pool was shut down first).
struct BlockingFailed {};

// Two thread pools: one for tasks (short, mostly waiting on the main loop), one for blocking work
// (network, credential store, files), so blocking work never starves the tasks.
class Runtime {
 public:
  Runtime();
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Runs a detached task on the task pool. A task that throws is ended quietly. Move-only tasks
  // are welcome: a task usually owns the call's responder.
  void spawn(std::move_only_function<void()> task);

  // Queues fn on the blocking pool and waits for it. Call it from a task, not from the main thread.
  template <class F>
  auto run_blocking(F&& fn) -> std::expected<std::invoke_result_t<F>, BlockingFailed> {
    using R = std::invoke_result_t<F>;
    auto job = std::make_shared<std::packaged_task<R()>>(std::forward<F>(fn));
    std::future<R> done = job->get_future();
    post_blocking([job = std::move(job)] { (*job)(); });
    try {
      if constexpr (std::is_void_v<R>) {
        done.get();
        return {};
      } else {
        return done.get();
      }
    } catch (...) {
      return std::unexpected(BlockingFailed{});
    }
  }

  // Stops accepting work and joins both pools.
  void shutdown();

 private:
  void post_blocking(std::function<void()> job);
  struct Pools;
  std::unique_ptr<Pools> pools_;
};

}  // namespace shell

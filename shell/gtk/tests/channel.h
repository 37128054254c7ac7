#pragma once

// What an application under test hands the test's driver thread, in arrival order.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>

namespace shell::gtk::testing {

class Channel {
 public:
  void push(nlohmann::json item) {
    std::lock_guard lock(mutex_);
    items_.push_back(std::move(item));
    ready_.notify_all();
  }
  // Waits for the next item; nullopt when nothing came for a long while (the app is stuck).
  std::optional<nlohmann::json> pop() {
    std::unique_lock lock(mutex_);
    if (!ready_.wait_for(lock, std::chrono::seconds(60), [&] { return !items_.empty(); })) {
      return std::nullopt;
    }
    nlohmann::json item = std::move(items_.front());
    items_.pop_front();
    return item;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    items_.clear();
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<nlohmann::json> items_;
};

}  // namespace shell::gtk::testing

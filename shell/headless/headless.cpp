/*
 * Runs the shell's core without a display, so that tests can call commands and look at what
 * happened to the windows. Loop stands in for the GUI main loop with a thread of its own, and
 * Window only writes down what it is asked to do. A Harness call moves to the loop thread through
 * run_here, reaches the core or a window there, and hands back a copy of the result. Answers to
 * messages may come later and from another thread, so they travel through a promise. The core owns
 * the loop, while the harness keeps a plain pointer to it, which is valid only as long as the core
 * lives.
 */
#include "shell/headless.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "app_core.h"
#include "shell/capability.h"

namespace shell::headless {
namespace {

constexpr std::string_view kDropped = "the message was dropped unanswered";
constexpr std::string_view kNoWindow = "no window with that label";

// std::to_string writes six decimals, and the trailing zeros are cut from them: 640.5 goes from
// "640.500000" to "640.5". For 800 the cut stops at the point, "800.", which keeps the zeros of
// the whole number, and the point is then removed.
std::string size_text(double value) {
  std::string text = std::to_string(value);
  text.erase(text.find_last_not_of('0') + 1);
  if (text.ends_with('.')) text.pop_back();
  return text;
}

class Loop;

// State set by the constructor is not logged as an operation; operations holds just the calls that
// succeeded afterwards, in order.
class Window final : public detail::WindowImpl {
 public:
  Window(const WindowSpec& spec, Loop& loop) : WindowImpl(spec.label), loop_(loop) {
    record_.spec = spec;
    record_.url = spec.url.address();
    record_.info.title = spec.title;
    record_.info.visible = spec.visible;
    record_.info.decorated = spec.decorations;
    record_.info.resizable = spec.resizable;
    if (spec.inner_size) size_to(*spec.inner_size);
  }

  OpResult show() override {
    return op("show", [&] { record_.info.visible = true; });
  }
  OpResult hide() override {
    return op("hide", [&] { record_.info.visible = false; });
  }
  OpResult focus() override {
    return op("focus", [&] { record_.info.focused = true; });
  }
  OpResult close() override;
  OpResult maximize() override {
    return op("maximize", [&] { record_.info.maximized = true; });
  }
  OpResult unmaximize() override {
    return op("unmaximize", [&] { record_.info.maximized = false; });
  }
  OpResult set_fullscreen(bool on) override {
    return op(on ? "set_fullscreen true" : "set_fullscreen false",
              [&] { record_.info.fullscreen = on; });
  }
  OpResult set_decorations(bool on) override {
    return op(on ? "set_decorations true" : "set_decorations false",
              [&] { record_.info.decorated = on; });
  }
  OpResult set_inner_size(LogicalSize size) override {
    return op("set_inner_size " + size_text(size.width) + "x" + size_text(size.height),
              [&] { size_to(size); });
  }
  OpResult center() override {
    return op("center", [] {});
  }
  WindowInfo info() override { return record_.info; }

  std::expected<std::string, std::string> url() override { return record_.url; }
  OpResult navigate(const std::string& url) override {
    return op("navigate " + url, [&] { record_.url = url; });
  }
  OpResult load_html(const std::string& html) override {
    // A page from text has no address of its own, like WebKit's about:blank for it.
    return op("load_html", [&] {
      record_.html = html;
      record_.url = "about:blank";
    });
  }
  OpResult clear_all_browsing_data() override {
    return op("clear_all_browsing_data", [&] { ++record_.browsing_data_clears; });
  }
  // Nothing is executed. A script framed as an event dispatch has the JSON between head and tail
  // stored for events(); other scripts, and text that does not parse, are ignored.
  void evaluate_script(const std::string& script) override {
    const auto head = detail::kDispatchScriptHead, tail = detail::kDispatchScriptTail;
    if (!script.starts_with(head) || !script.ends_with(tail)) return;
    auto event = nlohmann::json::parse(
        script.substr(head.size(), script.size() - head.size() - tail.size()), nullptr, false);
    if (!event.is_discarded()) events_.push_back(std::move(event));
  }

  WindowRecord& record() { return record_; }
  const std::vector<nlohmann::json>& events() const { return events_; }

 private:
  template <class F>
  OpResult op(std::string name, F&& change) {
    if (record_.closed) return std::unexpected(std::string(kWindowGone));
    change();
    record_.operations.push_back(std::move(name));
    return {};
  }
  // Logical size to physical pixels, with the fraction cut off: width 801 at scale 1.5 is 1201.5
  // and is stored as 1201. Inner and outer size are equal because there is no frame here.
  void size_to(LogicalSize size) {
    const double scale = record_.info.scale_factor;
    record_.info.inner_width = record_.info.outer_width = static_cast<int>(size.width * scale);
    record_.info.inner_height = record_.info.outer_height = static_cast<int>(size.height * scale);
  }

  Loop& loop_;
  WindowRecord record_;
  std::vector<nlohmann::json> events_;
};

// The "main loop": one thread running posted jobs in order.
class Loop final : public detail::Backend {
 public:
  Loop() : thread_([this] { run(); }) {}
  ~Loop() override { stop(); }

  bool on_main_thread() const override { return std::this_thread::get_id() == thread_.get_id(); }

  // After stop() has set the flag, new jobs are dropped without notice.
  void post(std::function<void()> fn) override {
    {
      std::lock_guard lock(mutex_);
      if (stopped_) return;
      jobs_.push_back(std::move(fn));
    }
    // The loop and wait_exit() sleep on the same condition variable. Waking just one could pick
    // the exit waiter and leave the job lying in the queue.
    wake_.notify_all();
  }

  std::expected<std::shared_ptr<detail::WindowImpl>, std::string> create_window(
      const WindowSpec& spec, const std::vector<std::string>& scripts) override {
    auto window = std::make_shared<Window>(spec, *this);
    window->record().scripts = scripts;
    // Building a second window with the same label replaces the earlier one and its record. The
    // map is not guarded by the mutex here, so this must run on the loop thread.
    windows_[spec.label] = window;
    return window;
  }

  void quit(int code) override {
    {
      std::lock_guard lock(mutex_);
      // The first code wins: quit(3) followed by quit(0) leaves 3. The loop goes on running jobs
      // until stop().
      if (!exit_code_) exit_code_ = code;
    }
    wake_.notify_all();
  }

  // Runs fn on the loop and waits for it.
  template <class F>
  auto run_here(F&& fn) -> std::invoke_result_t<F> {
    // Waiting here on the loop's own thread would block the very thread that has to run the job.
    if (on_main_thread()) return fn();
    std::packaged_task<std::invoke_result_t<F>()> job(std::forward<F>(fn));
    auto done = job.get_future();
    // std::function needs a copyable callable and packaged_task can only be moved, hence the
    // shared pointer. An exception thrown by fn reaches the caller through the future.
    auto shared = std::make_shared<decltype(job)>(std::move(job));
    post([shared] { (*shared)(); });
    return done.get();
  }

  std::optional<int> wait_exit(std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    // The predicate is checked before sleeping, so a code set earlier returns at once. On timeout
    // the result is nullopt.
    wake_.wait_for(lock, wait, [&] { return exit_code_.has_value(); });
    return exit_code_;
  }

  // Ends the thread; jobs still queued are dropped, which breaks their promises.
  void stop() {
    std::deque<std::function<void()>> dropped;
    {
      std::lock_guard lock(mutex_);
      if (stopped_) return;
      stopped_ = true;
    }
    wake_.notify_all();
    thread_.join();
    // The windows' handlers may hold handles of the core, which owns this loop: letting them go
    // here breaks that cycle. Released outside the lock, as they may call back.
    std::map<std::string, std::shared_ptr<Window>, std::less<>> windows;
    // Declared after both containers, so it is destroyed first: the mutex is free again when the
    // swapped-out jobs and windows are released.
    std::lock_guard lock(mutex_);
    dropped.swap(jobs_);
    windows.swap(windows_);
  }

  void set_core(detail::AppCore* core) { core_ = core; }
  detail::AppCore* core() const { return core_; }
  // Reads the map without the lock, so callers go through run_here.
  std::shared_ptr<Window> window(std::string_view label) {
    auto found = windows_.find(label);
    return found == windows_.end() ? nullptr : found->second;
  }

 private:
  void run() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return stopped_ || !jobs_.empty(); });
        // Stopping goes before queued work, so what is left in jobs_ does not run.
        if (stopped_) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      // Run without the lock, because a job may itself call post() or quit(), which take the same
      // mutex.
      job();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool stopped_ = false;
  std::optional<int> exit_code_;
  detail::AppCore* core_ = nullptr;
  // Every window ever built, also closed ones, so tests can look at what happened to them.
  std::map<std::string, std::shared_ptr<Window>, std::less<>> windows_;
  std::thread thread_;  // last: starts once everything above exists
};

OpResult Window::close() {
  auto closed = op("close", [&] { record_.closed = true; });
  if (closed) {
    // Like a real window system, the window is reported gone after the call has returned.
    loop_.post([this, &loop = loop_, label = label()] {
      if (loop.core() != nullptr) loop.core()->window_destroyed(label);
    });
  }
  return closed;
}

// The body brings its own leading comma. Key K, command ping and body ,"args":{} give
// {"key":"K","cmd":"ping","args":{}}.
std::string message_text(std::string_view key, std::string_view command, const std::string& body) {
  // Byte for byte what the global script sends.
  return "{\"key\":\"" + std::string(key) + "\",\"cmd\":" + nlohmann::json(command).dump() + body +
         "}";
}

}  // namespace

struct Harness::State {
  std::shared_ptr<detail::AppCore> core;
  Loop* loop = nullptr;  // owned by core
  std::optional<App> app;
  std::string key;

  Answer send(std::string_view window_label, std::string message,
              detail::LongTextFetch long_texts = {}) {
    struct Reply {
      std::promise<Answer> promise;
    };
    auto reply = std::make_shared<Reply>();
    auto answer = reply->promise.get_future();
    std::weak_ptr<Reply> watch = reply;
    // Ownership of the reply moves through this job into the sink. A copy kept here would hold the
    // promise open, and a message dropped unanswered would leave get() waiting forever.
    const bool delivered = loop->run_here([&, reply = std::move(reply)]() mutable {
      auto window = loop->window(window_label);
      if (!window) return false;
      core->handle_message(
          window, message,
          [reply = std::move(reply)](std::expected<std::string, std::string> r) {
            if (!r) {
              reply->promise.set_value(std::unexpected(std::move(r.error())));
              return;
            }
            // Parsed without exceptions, so an answer that is not JSON becomes an error carrying
            // the raw text.
            auto value = nlohmann::json::parse(*r, nullptr, false);
            if (value.is_discarded()) {
              reply->promise.set_value(std::unexpected("unreadable answer " + *r));
            } else {
              reply->promise.set_value(std::move(value));
            }
          },
          std::move(long_texts));
      return true;
    });
    if (!delivered) return std::unexpected(std::string(kNoWindow));
    // A dropped message lets go of its sink without calling it.
    if (watch.expired() && answer.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
      return std::unexpected(std::string(kDropped));
    }
    try {
      // Blocks until the sink is called or released. If another thread lets the sink go later, the
      // promise dies unset and get() throws, which is reported as dropped too.
      return answer.get();
    } catch (const std::future_error&) {
      return std::unexpected(std::string(kDropped));
    }
  }
};

Harness::Harness() : state_(std::make_unique<State>()) {}

Harness::~Harness() {
  if (!state_->core) return;
  // Runtime work may still wait for the loop, so the loop keeps running until the core is done.
  state_->core->shutdown();
  state_->loop->stop();
  state_->app.reset();
  state_->core.reset();
}

std::expected<std::unique_ptr<Harness>, std::string> Harness::start(Builder builder,
                                                                    AppContext context) {
  std::unique_ptr<Harness> harness(new Harness());
  State& state = *harness->state_;
  Builder::Parts parts = std::move(builder).take();
  // Copied now, because the parts are moved into the core on the next line.
  state.key = parts.invoke_key;
  state.core = std::make_shared<detail::AppCore>(std::move(parts), std::move(context));
  auto loop = std::make_unique<Loop>();
  state.loop = loop.get();
  loop->set_core(state.core.get());
  state.app.emplace(state.core);
  // Starting on the loop thread makes on_main_thread() true for the core during start. The job
  // carries the loop's ownership into the core, so the call goes through the plain pointer saved
  // above.
  auto started = state.loop->run_here([&core = *state.core, loop = std::move(loop)]() mutable {
    return core.start(std::move(loop));
  });
  if (!started) return std::unexpected(started.error());
  return harness;
}

// NOLINTNEXTLINE(bugprone-unchecked-optional-access): start() sets it before it returns a harness
App& Harness::app() { return *state_->app; }

Answer Harness::invoke(std::string_view window_label, std::string_view command,
                       const nlohmann::json& args) {
  return invoke_with_key(state_->key, window_label, command, args);
}

Answer Harness::invoke_bytes(std::string_view window_label, std::string_view command,
                             const RawBytes& bytes) {
  return state_->send(window_label, message_text(state_->key, command,
                                                 ",\"bytes\":" + nlohmann::json(bytes).dump()));
}

// rest is the remainder of the object after the key, closing brace included, for example
// "cmd":"ping"}. It is sent as written, which allows text that a JSON library would not produce.
Answer Harness::invoke_text(std::string_view window_label, std::string_view rest) {
  return state_->send(window_label, "{\"key\":\"" + state_->key + "\"," + std::string(rest));
}

Answer Harness::invoke_with_key(std::string_view key, std::string_view window_label,
                                std::string_view command, const nlohmann::json& args) {
  return state_->send(window_label, message_text(key, command, ",\"args\":" + args.dump()));
}

Answer Harness::invoke_raw(std::string_view window_label, std::string message,
                           std::vector<std::string> long_texts) {
  detail::LongTextFetch fetch;
  if (!long_texts.empty()) {
    // Texts are found by position: with two of them, indexes 0 and 1 answer and 2 gives nullopt.
    // They are copied out, so an index can be fetched again.
    fetch = [texts = std::move(long_texts)](std::uint64_t index) -> std::optional<std::string> {
      if (index >= texts.size()) return std::nullopt;
      return texts[index];
    };
  }
  return state_->send(window_label, detail::with_invoke_key(std::move(message), state_->key),
                      std::move(fetch));
}

// Returns a copy taken on the loop thread, which later jobs cannot change. Closed windows are
// still found.
std::optional<WindowRecord> Harness::window(std::string_view label) {
  return state_->loop->run_here([&]() -> std::optional<WindowRecord> {
    auto window = state_->loop->window(label);
    if (!window) return std::nullopt;
    return window->record();
  });
}

// Unlike navigate(), this logs no operation. The address is replaced before the core hears of the
// change, so it finds the new one; an unknown label is ignored.
void Harness::set_url(std::string_view label, std::string url) {
  state_->loop->run_here([&] {
    if (auto window = state_->loop->window(label)) {
      window->record().url = std::move(url);
      state_->core->document_changed(window->label());
    }
  });
}

// Window::navigate() only records the address, so a test reports the end of a load through this
// call.
void Harness::complete_navigation(std::string_view label, NavigationCompleted result) {
  state_->loop->run_here([&] {
    if (auto window = state_->loop->window(label)) {
      window->fire_navigation_completed(state_->core->handle_of(window), result);
    }
  });
}

void Harness::fire_window_event(std::string_view label, WindowEvent event) {
  state_->loop->run_here([&] {
    if (auto window = state_->loop->window(label)) window->fire_window_event(event);
  });
}

// An unknown label gives an empty list, the same as a window that has received no events.
std::vector<nlohmann::json> Harness::events(std::string_view label) {
  return state_->loop->run_here([&] {
    auto window = state_->loop->window(label);
    return window ? window->events() : std::vector<nlohmann::json>();
  });
}

// Waits on the calling thread rather than through run_here, which leaves the loop free to run the
// job that calls quit().
std::optional<int> Harness::exit_code(std::chrono::milliseconds wait) {
  return state_->loop->wait_exit(wait);
}

}  // namespace shell::headless

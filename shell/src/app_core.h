#pragma once

// The backend-neutral heart of an application. Internal to shell; backends drive it.

#include <any>
#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <typeindex>

#include "backend.h"
#include "page_json.h"
#include "shell/app.h"

namespace shell::detail {

// The name under which the backend registers the bridge's script message handler:
// the global script posts to window.webkit.messageHandlers.<kMessageHandlerName>.
inline constexpr std::string_view kMessageHandlerName = "pelmoShell";

// A backend whose bridge answers through one text channel marks each text with what it is, and
// the global script reads the mark: kAnswerMark + the JSON answer, or kRefusalMark + the error
// text. A text without either mark is the web view's own failure.
inline constexpr char kAnswerMark = '\x01';
inline constexpr char kRefusalMark = '\x02';

// Events reach a page as one script: head, a JSON object {"event": ..., "payload": ...}, tail.
inline constexpr std::string_view kDispatchScriptHead = "window.__PELMO_SHELL__.__dispatch(";
inline constexpr std::string_view kDispatchScriptTail = ");";
std::string event_dispatch_script(std::string_view event, const nlohmann::ordered_json& payload);

// `text` with every kInvokeKeyPlaceholder replaced by `key`.
std::string with_invoke_key(std::string text, std::string_view key);

// The answer to a message that carried the right key but that our own script cannot have sent.
inline constexpr std::string_view kMalformedMessage = "malformed bridge message";

class AppCore : public std::enable_shared_from_this<AppCore> {
 public:
  AppCore(Builder::Parts parts, AppContext context);
  ~AppCore();

  // Main thread, once, after the backend is ready: opens the configuration's windows and runs the
  // setup hook.
  std::expected<void, std::string> start(std::unique_ptr<Backend> backend);
  // Main thread, once the event loop has ended and before the backend goes: finishes the runtime's
  // work and lets go of windows and state. Window operations still waiting for the loop fail.
  void shutdown();

  const AppContext& context() const { return context_; }
  Runtime& runtime() { return runtime_; }
  Backend& backend() { return *backend_; }
  const Builder::Parts& parts() const { return parts_; }
  App app() { return App(shared_from_this()); }

  // The context's scripts with the invoke key filled in, for every new web view.
  const std::vector<std::string>& page_scripts() const { return page_scripts_; }

  // Main thread. One message from a page's bridge script: the JSON text
  //   {"key": <invoke key>, "cmd": <command>, "args": <JSON value>}
  // or, for a raw payload, {"key": ..., "cmd": ..., "bytes": [<0..255>, ...]}.
  // Long strings of the arguments may come beside the text: each stands in it as
  // {<invoke key>: <index>}, and `long_texts` gives the string of an index (see LongTexts); it is
  // called only before handle_message returns.
  // Exactly one reply goes to `sink`, unless the key is wrong or the message cannot be read:
  // such a message is dropped unanswered and reaches neither the table nor any handler.
  void handle_message(const std::shared_ptr<WindowImpl>& window, std::string_view message,
                      ReplySink sink, LongTextFetch long_texts = {});

  // Window registry. The backend calls window_destroyed on the main thread when a window is gone;
  // when the last one goes the application exits with 0.
  std::expected<WebviewWindow, std::string> build_window(WindowSpec spec);
  std::optional<WebviewWindow> find_window(std::string_view label);
  std::vector<WebviewWindow> windows();
  WebviewWindow handle_of(const std::shared_ptr<WindowImpl>& impl);
  void window_destroyed(const std::string& label);
  // The web view with this label shows a new document: the old document's listeners are gone.
  void document_changed(const std::string& label);
  bool is_registered(const WindowImpl& impl);

  void emit(std::optional<std::string_view> target, std::string_view event,
            const nlohmann::ordered_json& payload);
  // False once the loop has ended (shutdown has begun).
  bool request_exit(int code);

  // Which events the page of each web view listens for ("plugin:event|listen").
  void listen(const std::string& webview_label, const std::string& event, std::uint64_t id);
  void unlisten(const std::string& webview_label, const std::string& event, std::uint64_t id);

  bool manage(std::type_index type, std::any value);
  std::optional<std::any> state(std::type_index type);

  // Runs fn on the main loop and waits for its result; runs it at once on the main thread.
  // nullopt when the loop will not run it any more (the application is ending).
  template <class F>
  auto call_on_main(F&& fn) -> std::optional<std::invoke_result_t<F>> {
    using R = std::invoke_result_t<F>;
    if (backend_->on_main_thread()) return fn();
    if (stopping_) return std::nullopt;
    auto promise = std::make_shared<std::promise<R>>();
    auto done = promise->get_future();
    backend_->post([promise, fn = std::forward<F>(fn)]() mutable { promise->set_value(fn()); });
    try {
      // A loop that has ended never runs the job; shutdown() is how the caller learns that.
      while (done.wait_for(kStopPoll) == std::future_status::timeout) {
        if (stopping_) return std::nullopt;
      }
      return done.get();
    } catch (const std::future_error&) {
      return std::nullopt;  // the backend dropped the job unrun
    }
  }

 private:
  static constexpr std::chrono::milliseconds kStopPoll{100};

  std::expected<WebviewWindow, std::string> build_window_on_main(WindowSpec spec);

  Builder::Parts parts_;
  AppContext context_;
  std::vector<std::string> page_scripts_;
  Runtime runtime_;
  std::unique_ptr<Backend> backend_;
  std::mutex mutex_;  // guards windows_, state_ and listeners_
  std::map<std::string, std::shared_ptr<WindowImpl>, std::less<>> windows_;
  std::map<std::type_index, std::any> state_;
  // web view label -> event name -> listener ids
  std::map<std::string, std::map<std::string, std::set<std::uint64_t>>, std::less<>> listeners_;
  std::atomic<bool> exiting_{false};
  std::atomic<bool> stopping_{false};
};

}  // namespace shell::detail

#include "app_core.h"

#include "core_commands.h"
#include "page_json.h"
#include "shell/global_script.h"

namespace shell::detail {
namespace {

constexpr std::string_view kCorePrefix = "plugin:";
constexpr std::string_view kEnding = "the application is ending";

// Labels become parts of addresses and script names in the backends; keep them plain.
bool valid_label(std::string_view label) {
  if (label.empty()) return false;
  for (char c : label) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '/' || c == ':' || c == '_';
    if (!plain) return false;
  }
  return true;
}

std::string json_text(const nlohmann::json& value) {
  // Page data may hold broken UTF-8; it is replaced, never allowed to throw.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<InvokeBody> body_of(nlohmann::json& message) {
  if (auto bytes = message.find("bytes"); bytes != message.end()) {
    if (!bytes->is_array()) return std::nullopt;
    RawBytes raw;
    raw.reserve(bytes->size());
    for (const auto& byte : *bytes) {
      if (!byte.is_number_unsigned() || byte.get<std::uint64_t>() > 255) return std::nullopt;
      raw.push_back(static_cast<std::uint8_t>(byte.get<std::uint64_t>()));
    }
    return InvokeBody(std::move(raw));
  }
  if (auto args = message.find("args"); args != message.end()) return InvokeBody(std::move(*args));
  return InvokeBody(nlohmann::json::object());
}

std::vector<std::string> fill_in_key(const AppContext& context, const std::string& key) {
  std::vector<std::string> scripts;
  if (!context.config.with_global_script_interface) return scripts;
  for (const std::string& script : context.scripts) scripts.push_back(with_invoke_key(script, key));
  return scripts;
}

}  // namespace

std::string with_invoke_key(std::string text, std::string_view key) {
  for (auto at = text.find(kInvokeKeyPlaceholder); at != std::string::npos;
       at = text.find(kInvokeKeyPlaceholder, at + key.size())) {
    text.replace(at, kInvokeKeyPlaceholder.size(), key);
  }
  return text;
}

std::string event_dispatch_script(std::string_view event, const nlohmann::ordered_json& payload) {
  // ASCII-only JSON is a valid script literal: nothing in it can end the literal early, and
  // U+2028/U+2029 arrive escaped.
  const nlohmann::ordered_json message = {{"event", event}, {"payload", payload}};
  std::string script(kDispatchScriptHead);
  script += message.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
  script += kDispatchScriptTail;
  return script;
}

AppCore::AppCore(Builder::Parts parts, AppContext context)
    : parts_(std::move(parts)),
      context_(std::move(context)),
      page_scripts_(fill_in_key(context_, parts_.invoke_key)) {}

AppCore::~AppCore() { shutdown(); }

std::expected<void, std::string> AppCore::start(std::unique_ptr<Backend> backend) {
  backend_ = std::move(backend);
  for (const WindowConfig& window : context_.config.windows) {
    WindowSpec spec;
    spec.label = window.label;
    spec.title = window.title;
    spec.url = window.url.starts_with("http:") || window.url.starts_with("https:")
                   ? WebviewUrl::external(window.url)
                   : WebviewUrl::app(window.url);
    if (auto built = build_window(std::move(spec)); !built) return std::unexpected(built.error());
  }
  if (!parts_.setup) return {};
  App handle = app();
  try {
    return parts_.setup(handle);
  } catch (const std::exception& error) {
    return std::unexpected(std::string(error.what()));
  }
}

void AppCore::shutdown() {
  stopping_ = true;
  runtime_.shutdown();
  // Handlers and state may hold handles of this core; releasing them outside the lock breaks
  // those cycles without re-entering it.
  std::map<std::string, std::shared_ptr<WindowImpl>, std::less<>> windows;
  std::map<std::type_index, std::any> state;
  {
    std::lock_guard lock(mutex_);
    windows.swap(windows_);
    state.swap(state_);
    listeners_.clear();
  }
}

void AppCore::handle_message(const std::shared_ptr<WindowImpl>& window, std::string_view message,
                             ReplySink sink, LongTextFetch long_texts) {
  // Only our own script can name a long text: the marker it uses is the invoke key.
  const LongTexts texts{parts_.invoke_key, std::move(long_texts)};
  auto parsed = read_page_json(message, texts.fetch ? &texts : nullptr);
  if (parsed.is_discarded() || !parsed.is_object()) return;
  const auto key = parsed.find("key");
  if (key == parsed.end() || !key->is_string() ||
      !same_secret(key->get_ref<const std::string&>(), parts_.invoke_key)) {
    return;
  }

  const auto cmd = parsed.find("cmd");
  std::optional<InvokeBody> body = body_of(parsed);
  if (cmd == parsed.end() || !cmd->is_string() || !body || !window) {
    sink(std::unexpected(std::string(kMalformedMessage)));
    return;
  }
  const std::string command = std::move(cmd->get_ref<std::string&>());

  const auto& page = window->parsed_url(window->url().value_or(""));
  if (!context_.capabilities.allows(command, page, window->label(), window->label())) {
    sink(std::unexpected(not_allowed_error(command)));
    return;
  }

  Invoke call{command, std::move(*body), handle_of(window), window->label(),
              Responder(command, [sink = std::move(sink)](Answer answer) {
                if (answer) {
                  sink(json_text(*answer));
                } else {
                  sink(std::unexpected(std::move(answer.error())));
                }
              })};
  App handle = app();
  bool took = false;
  try {
    if (command.starts_with(kCorePrefix)) {
      took = run_core_command(*this, call);
    } else if (parts_.handler) {
      took = parts_.handler(handle, call);
    }
  } catch (...) {
    // The call's responder answers when it goes; "not found" would be untrue.
    took = true;
  }
  if (!took) call.responder.reject(not_found_error(command));
}

std::expected<WebviewWindow, std::string> AppCore::build_window(WindowSpec spec) {
  auto built = call_on_main(
      [this, spec = std::move(spec)]() mutable { return build_window_on_main(std::move(spec)); });
  if (!built) return std::unexpected(std::string(kEnding));
  return std::move(*built);
}

std::expected<WebviewWindow, std::string> AppCore::build_window_on_main(WindowSpec spec) {
  if (!valid_label(spec.label)) {
    return std::unexpected("invalid window label \"" + spec.label + "\"");
  }
  {
    std::lock_guard lock(mutex_);
    if (windows_.contains(spec.label)) {
      return std::unexpected("a window with the label \"" + spec.label + "\" already exists");
    }
  }
  auto created = backend_->create_window(spec, page_scripts_);
  if (!created) return std::unexpected(created.error());
  {
    std::lock_guard lock(mutex_);
    windows_.emplace(spec.label, *created);
  }
  return handle_of(*created);
}

std::optional<WebviewWindow> AppCore::find_window(std::string_view label) {
  std::lock_guard lock(mutex_);
  auto found = windows_.find(label);
  if (found == windows_.end()) return std::nullopt;
  return WebviewWindow(shared_from_this(), found->second, found->first);
}

std::vector<WebviewWindow> AppCore::windows() {
  std::lock_guard lock(mutex_);
  std::vector<WebviewWindow> out;
  out.reserve(windows_.size());
  for (const auto& [label, impl] : windows_) out.emplace_back(shared_from_this(), impl, label);
  return out;
}

WebviewWindow AppCore::handle_of(const std::shared_ptr<WindowImpl>& impl) {
  return WebviewWindow(shared_from_this(), impl, impl->label());
}

bool AppCore::is_registered(const WindowImpl& impl) {
  std::lock_guard lock(mutex_);
  auto found = windows_.find(impl.label());
  return found != windows_.end() && found->second.get() == &impl;
}

void AppCore::window_destroyed(const std::string& label) {
  bool last = false;
  {
    std::lock_guard lock(mutex_);
    if (windows_.erase(label) == 0) return;
    listeners_.erase(label);
    last = windows_.empty();
  }
  if (last && !exiting_.exchange(true)) backend_->quit(0);
}

void AppCore::document_changed(const std::string& label) {
  std::lock_guard lock(mutex_);
  listeners_.erase(label);
}

void AppCore::emit(std::optional<std::string_view> target, std::string_view event,
                   const nlohmann::ordered_json& payload) {
  std::vector<std::weak_ptr<WindowImpl>> receivers;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [label, events] : listeners_) {
      if (target && label != *target) continue;
      auto listening = events.find(std::string(event));
      if (listening == events.end()) continue;
      if (auto window = windows_.find(label); window != windows_.end()) {
        receivers.push_back(window->second);
      }
    }
  }
  if (receivers.empty()) return;
  auto deliver = [receivers = std::move(receivers),
                  script = event_dispatch_script(event, payload)] {
    for (const auto& receiver : receivers) {
      if (auto window = receiver.lock()) window->evaluate_script(script);
    }
  };
  if (backend_->on_main_thread()) {
    deliver();
  } else {
    backend_->post(std::move(deliver));
  }
}

bool AppCore::request_exit(int code) {
  if (stopping_) return false;
  if (exiting_.exchange(true)) return true;
  if (backend_->on_main_thread()) {
    backend_->quit(code);
  } else {
    backend_->post([this, code] { backend_->quit(code); });
  }
  return true;
}

void AppCore::listen(const std::string& webview_label, const std::string& event, std::uint64_t id) {
  std::lock_guard lock(mutex_);
  if (!windows_.contains(webview_label)) return;
  listeners_[webview_label][event].insert(id);
}

void AppCore::unlisten(const std::string& webview_label, const std::string& event,
                       std::uint64_t id) {
  std::lock_guard lock(mutex_);
  auto page = listeners_.find(webview_label);
  if (page == listeners_.end()) return;
  auto ids = page->second.find(event);
  if (ids == page->second.end()) return;
  ids->second.erase(id);
  if (ids->second.empty()) page->second.erase(ids);
  if (page->second.empty()) listeners_.erase(page);
}

bool AppCore::manage(std::type_index type, std::any value) {
  std::lock_guard lock(mutex_);
  return state_.emplace(type, std::move(value)).second;
}

std::optional<std::any> AppCore::state(std::type_index type) {
  std::lock_guard lock(mutex_);
  auto found = state_.find(type);
  if (found == state_.end()) return std::nullopt;
  return found->second;
}

}  // namespace shell::detail

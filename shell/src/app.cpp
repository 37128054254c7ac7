#include "shell/app.h"

#include "app_core.h"

namespace shell {

const AppContext& App::context() const { return core_->context(); }

Runtime& App::runtime() const { return core_->runtime(); }

bool App::manage_any(std::type_index type, std::any value) const {
  return core_->manage(type, std::move(value));
}

std::optional<std::any> App::state_any(std::type_index type) const { return core_->state(type); }

std::expected<WebviewWindow, std::string> App::build_window(WindowSpec spec) const {
  return core_->build_window(std::move(spec));
}

std::optional<WebviewWindow> App::get_webview_window(std::string_view label) const {
  return core_->find_window(label);
}

std::vector<WebviewWindow> App::webview_windows() const { return core_->windows(); }

void App::emit(std::string_view event, const nlohmann::ordered_json& payload) const {
  core_->emit(std::nullopt, event, payload);
}

void App::emit_to(std::string_view label, std::string_view event,
                  const nlohmann::ordered_json& payload) const {
  core_->emit(label, event, payload);
}

bool App::request_exit(int code) const { return core_->request_exit(code); }

bool App::on_main_thread() const { return core_->backend().on_main_thread(); }

void App::post_to_main(std::function<void()> fn) const { core_->backend().post(std::move(fn)); }

Builder Builder::make_default() {
  Builder builder;
  // The core features are fixed data of the shell (core_features()); only the key is drawn.
  builder.parts_.invoke_key = draw_invoke_key();
  return builder;
}

Builder& Builder::invoke_handler(CommandHandler handler) {
  parts_.handler = std::move(handler);
  return *this;
}

Builder& Builder::setup(SetupHook hook) {
  parts_.setup = std::move(hook);
  return *this;
}

Builder& Builder::trust_test_certificate(std::string pem_path, std::string host) {
  // TLS trust is per host name; a port in the build setting ("localhost:47321") is not part of it.
  if (!host.starts_with('[')) {
    if (auto colon = host.find(':'); colon != std::string::npos) host.resize(colon);
  } else if (auto close = host.find(']'); close != std::string::npos) {
    host.resize(close + 1);
  }
  parts_.test_cert_path = std::move(pem_path);
  parts_.test_cert_host = std::move(host);
  return *this;
}

}  // namespace shell

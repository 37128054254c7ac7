#include <gtk/gtk.h>

#include <memory>
#include <optional>
#include <thread>

#include "app_core.h"
#include "backend.h"
#include "main_loop.h"
#include "shell/gtk.h"
#include "web_context.h"
#include "window.h"

namespace shell::gtk {

namespace {

class GtkBackend final : public detail::Backend {
 public:
  GtkBackend(std::weak_ptr<detail::AppCore> core, GObjectPtr<WebKitWebContext> web_context,
             std::shared_ptr<std::optional<int>> exit_code)
      : core_(std::move(core)),
        web_context_(std::move(web_context)),
        exit_code_(std::move(exit_code)),
        main_thread_(std::this_thread::get_id()) {}

  bool on_main_thread() const override { return std::this_thread::get_id() == main_thread_; }

  void post(std::function<void()> fn) override { post_to_main_loop(std::move(fn)); }

  std::expected<std::shared_ptr<detail::WindowImpl>, std::string> create_window(
      const WindowSpec& spec, const std::vector<std::string>& scripts) override {
    auto core = core_.lock();
    if (!core || !web_context_) return std::unexpected("the application is shutting down");
    const GtkWindowImpl::Setup setup{core_, web_context_.get(), core->context().default_window_icon,
                                     main_thread_};
    return GtkWindowImpl::create(setup, spec, scripts);
  }

  void quit(int code) override {
    if (exit_code_->has_value()) return;
    *exit_code_ = code;
    // Before gtk_main runs (an exit asked for during setup) there is no loop to leave; run()
    // then skips it.
    if (gtk_main_level() > 0) gtk_main_quit();
  }

  // Main thread, once the loop has ended. A thread that still holds a handle keeps the core and
  // this backend alive past the loop; the web context must not go with them on that thread.
  void release() { web_context_.reset(); }

 private:
  std::weak_ptr<detail::AppCore> core_;
  GObjectPtr<WebKitWebContext> web_context_;
  std::shared_ptr<std::optional<int>> exit_code_;
  std::thread::id main_thread_;
};

}  // namespace

std::expected<int, std::string> run(Builder builder, AppContext context) {
  // The windows' class (X11 WM_CLASS, the Wayland app id) is what a dock matches with the
  // launcher's StartupWMClass. Left to GTK it follows the binary's file name, which a link or a
  // rename changes, so it is the product's name.
  if (const std::string& product = context.config.product_name; !product.empty()) {
    g_set_prgname(product.c_str());
    gdk_set_program_class(product.c_str());
  }
  if (!gtk_init_check(nullptr, nullptr)) return std::unexpected("cannot open the display");
  auto core = std::make_shared<detail::AppCore>(std::move(builder).take(), std::move(context));
  auto web_context = make_web_context(core->context(), core->parts());
  if (!web_context) return std::unexpected(web_context.error());

  // The backend belongs to the core, which may outlive this call; the exit code is shared.
  auto exit_code = std::make_shared<std::optional<int>>();
  auto backend = std::make_unique<GtkBackend>(core, std::move(*web_context), exit_code);
  GtkBackend& gtk_backend = *backend;
  auto started = core->start(std::move(backend));
  if (started && !exit_code->has_value()) gtk_main();
  // Windows and the web context go here, on the main thread, even when a handle keeps the core
  // itself alive.
  core->shutdown();
  gtk_backend.release();
  if (!started) return std::unexpected(started.error());
  return exit_code->value_or(0);
}

}  // namespace shell::gtk

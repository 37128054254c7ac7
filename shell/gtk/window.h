#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "backend.h"
#include "glib_ptr.h"
#include "shell/context.h"

namespace shell::detail {
class AppCore;
}

namespace shell::gtk {

// A top-level GtkWindow holding one WebKitWebView of the same label. Lives on the main thread;
// after the GtkWindow is destroyed every operation answers kWindowGone.
class GtkWindowImpl final : public detail::WindowImpl,
                            public std::enable_shared_from_this<GtkWindowImpl> {
 public:
  struct Setup {
    std::weak_ptr<detail::AppCore> core;
    WebKitWebContext* web_context;
    const Icon& icon;
    std::thread::id main_thread;
  };
  static std::shared_ptr<GtkWindowImpl> create(const Setup& setup, const WindowSpec& spec,
                                               const std::vector<std::string>& scripts);
  ~GtkWindowImpl() override;

  OpResult show() override;
  OpResult hide() override;
  OpResult focus() override;
  OpResult close() override;
  OpResult maximize() override;
  OpResult unmaximize() override;
  OpResult set_fullscreen(bool on) override;
  OpResult set_decorations(bool on) override;
  OpResult set_inner_size(LogicalSize size) override;
  OpResult center() override;
  WindowInfo info() override;

  std::expected<std::string, std::string> url() override;
  OpResult navigate(const std::string& url) override;
  OpResult load_html(const std::string& html) override;
  OpResult clear_all_browsing_data() override;
  void evaluate_script(const std::string& script) override;

  // False once the web view is destroyed: replies to its page are dropped.
  bool has_web_view() const { return web_view_ != nullptr; }

 private:
  GtkWindowImpl(std::string label, std::weak_ptr<detail::AppCore> core,
                std::thread::id main_thread);
  void build(const Setup& setup, const WindowSpec& spec, const std::vector<std::string>& scripts);
  void connect_signals();
  void disconnect_signals();
  OpResult with_window(void (*op)(GtkWindow*));
  void fire_navigation(NavigationCompleted result);
  // The same, once WebKit is done with the load that failed.
  void fire_failed_navigation(NavigationCompleted result);
  // Loads wait while browsing data is being cleared, so the next page never sees the old data.
  void load_when_cleared(std::function<void()> load);

  static gboolean on_script_message(WebKitUserContentManager*, JSCValue* message,
                                    WebKitScriptMessageReply* reply, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static void on_uri_changed(GObject*, GParamSpec*, gpointer self);
  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError* error,
                                 gpointer self);
  static gboolean on_load_failed_tls(WebKitWebView*, gchar*, GTlsCertificate*,
                                     GTlsCertificateFlags errors, gpointer self);
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self);
  static gboolean on_configure(GtkWidget*, GdkEventConfigure* event, gpointer self);
  static void on_scale_factor(GObject*, GParamSpec*, gpointer self);

  std::weak_ptr<detail::AppCore> core_;
  std::thread::id main_thread_;
  GtkWidget* window_ = nullptr;  // null once destroyed
  WebKitWebView* web_view_ = nullptr;
  GObjectPtr<WebKitUserContentManager> content_;

  bool focused_ = false;
  GdkWindowState state_ = GdkWindowState(0);
  std::optional<GdkRectangle> geometry_;  // from the last configure event, logical pixels
  // gtk_window_resize takes effect only with the window manager's answer; centring right after
  // a resize must already use the new size.
  std::optional<std::pair<int, int>> pending_size_;
  bool load_failed_ = false;
  // The address of the document the web view shows. WebKit's own address is the one being
  // loaded as soon as a load starts, while the old page still runs and can still call commands.
  std::string page_address_;
  bool provisional_ = false;
  int clears_in_flight_ = 0;
  std::vector<std::function<void()>> loads_after_clear_;
};

}  // namespace shell::gtk

#include "window.h"

#include <cmath>
#include <utility>

#include "app_core.h"
#include "main_loop.h"
#include "shell/capability.h"
#include "web_error_status.h"

namespace shell::gtk {

namespace {

OpResult gone() { return std::unexpected(std::string(kWindowGone)); }

// One page promise waiting for its answer. Answered on the main thread; the last owner of the
// reply sink may let go on any thread, so the references are always released on the main loop.
class PendingReply {
 public:
  PendingReply(WebKitScriptMessageReply* reply, std::weak_ptr<GtkWindowImpl> window)
      : reply_(webkit_script_message_reply_ref(reply)), window_(std::move(window)) {}
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  ~PendingReply() {
    // Most replies are let go on the main loop right after their answer: no extra turn for them.
    if (on_main_loop()) {
      webkit_script_message_reply_unref(reply_);
    } else {
      post_to_main_loop([reply = reply_] { webkit_script_message_reply_unref(reply); });
    }
  }

  void answer(const std::expected<std::string, std::string>& result) const {
    auto owner = window_.lock();
    if (!owner || !owner->has_web_view()) return;
    // Both go back as the reply's error text, which WebKit carries as a plain string; a value
    // reply is first built as a JavaScript value and serialized from it, which costs more than
    // the rest of a small call. The page parses the JSON itself: it is never run.
    const std::string& body = result ? *result : result.error();
    std::string text;
    text.reserve(body.size() + 1);
    text += result ? detail::kAnswerMark : detail::kRefusalMark;
    text += body;
    webkit_script_message_reply_return_error_message(reply_, text.c_str());
  }

 private:
  WebKitScriptMessageReply* reply_;
  std::weak_ptr<GtkWindowImpl> window_;
};

GdkPixbuf* pixbuf_of(const Icon& icon) {
  const auto stride = static_cast<std::size_t>(icon.width) * 4;
  if (icon.width == 0 || icon.height == 0 || icon.rgba.size() != stride * icon.height) {
    return nullptr;
  }
  GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
  GdkPixbuf* pixbuf =
      gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                static_cast<int>(icon.height), static_cast<int>(stride));
  g_bytes_unref(bytes);
  return pixbuf;
}

}  // namespace

GtkWindowImpl::GtkWindowImpl(std::string label, std::weak_ptr<detail::AppCore> core,
                             std::thread::id main_thread)
    : WindowImpl(std::move(label)), core_(std::move(core)), main_thread_(main_thread) {}

std::shared_ptr<GtkWindowImpl> GtkWindowImpl::create(const Setup& setup, const WindowSpec& spec,
                                                     const std::vector<std::string>& scripts) {
  std::shared_ptr<GtkWindowImpl> window(
      new GtkWindowImpl(spec.label, setup.core, setup.main_thread));
  window->build(setup, spec, scripts);
  return window;
}

void GtkWindowImpl::build(const Setup& setup, const WindowSpec& spec,
                          const std::vector<std::string>& scripts) {
  content_.reset(webkit_user_content_manager_new());
  auto add_script = [this](const std::string& source) {
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content_.get(), script);
    webkit_user_script_unref(script);
  };
  for (const auto& source : scripts) add_script(source);
  if (!spec.initialization_script.empty()) add_script(spec.initialization_script);
  const std::string handler(detail::kMessageHandlerName);
  webkit_user_content_manager_register_script_message_handler_with_reply(content_.get(),
                                                                         handler.c_str(), nullptr);

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(window_);
  gtk_window_set_title(window, spec.title.c_str());
  gtk_window_set_decorated(window, spec.decorations);
  gtk_window_set_resizable(window, spec.resizable);
  if (spec.inner_size) {
    gtk_window_set_default_size(window, static_cast<int>(std::lround(spec.inner_size->width)),
                                static_cast<int>(std::lround(spec.inner_size->height)));
  }
  if (GObjectPtr<GdkPixbuf> icon{pixbuf_of(setup.icon)}) gtk_window_set_icon(window, icon.get());

  web_view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", setup.web_context,
                                           "user-content-manager", content_.get(), nullptr));
  if (spec.min_inner_size) {
    gtk_widget_set_size_request(GTK_WIDGET(web_view_),
                                static_cast<int>(std::lround(spec.min_inner_size->width)),
                                static_cast<int>(std::lround(spec.min_inner_size->height)));
  }
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(web_view_));
  connect_signals();

  webkit_web_view_load_uri(web_view_, spec.url.address().c_str());
  if (spec.visible) {
    gtk_widget_show_all(window_);
  } else {
    gtk_widget_show(GTK_WIDGET(web_view_));
  }
}

GtkWindowImpl::~GtkWindowImpl() {
  disconnect_signals();
  auto release = [window = window_, content = content_.release()] {
    if (window) gtk_widget_destroy(window);
    g_object_unref(content);
  };
  if (std::this_thread::get_id() == main_thread_) {
    release();
  } else {
    post_to_main_loop(release);
  }
}

void GtkWindowImpl::connect_signals() {
  const std::string message_signal =
      "script-message-with-reply-received::" + std::string(detail::kMessageHandlerName);
  g_signal_connect(content_.get(), message_signal.c_str(), G_CALLBACK(on_script_message), this);
  g_signal_connect(web_view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(web_view_, "notify::uri", G_CALLBACK(on_uri_changed), this);
  g_signal_connect(web_view_, "load-failed", G_CALLBACK(on_load_failed), this);
  g_signal_connect(web_view_, "load-failed-with-tls-errors", G_CALLBACK(on_load_failed_tls), this);
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect(window_, "focus-in-event", G_CALLBACK(on_focus_in), this);
  g_signal_connect(window_, "focus-out-event", G_CALLBACK(on_focus_out), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(on_window_state), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure), this);
  g_signal_connect(window_, "notify::scale-factor", G_CALLBACK(on_scale_factor), this);
}

void GtkWindowImpl::disconnect_signals() {
  for (gpointer object : {static_cast<gpointer>(content_.get()), static_cast<gpointer>(web_view_),
                          static_cast<gpointer>(window_)}) {
    if (object) g_signal_handlers_disconnect_by_data(object, this);
  }
}

OpResult GtkWindowImpl::with_window(void (*op)(GtkWindow*)) {
  if (!window_) return gone();
  op(GTK_WINDOW(window_));
  return {};
}

OpResult GtkWindowImpl::show() {
  if (!window_) return gone();
  gtk_widget_show_all(window_);
  return {};
}

OpResult GtkWindowImpl::hide() {
  if (!window_) return gone();
  gtk_widget_hide(window_);
  return {};
}

OpResult GtkWindowImpl::focus() { return with_window(gtk_window_present); }
OpResult GtkWindowImpl::close() { return with_window(gtk_window_close); }
OpResult GtkWindowImpl::maximize() { return with_window(gtk_window_maximize); }
OpResult GtkWindowImpl::unmaximize() { return with_window(gtk_window_unmaximize); }

OpResult GtkWindowImpl::set_fullscreen(bool on) {
  return with_window(on ? gtk_window_fullscreen : gtk_window_unfullscreen);
}

OpResult GtkWindowImpl::set_decorations(bool on) {
  if (!window_) return gone();
  gtk_window_set_decorated(GTK_WINDOW(window_), on);
  return {};
}

OpResult GtkWindowImpl::set_inner_size(LogicalSize size) {
  if (!window_) return gone();
  // GTK sizes windows in whole logical pixels (it scales them itself); the nearest one is kept.
  constexpr double kLargest = 1 << 20;
  const bool usable = std::isfinite(size.width) && std::isfinite(size.height) &&
                      size.width >= 0.5 && size.height >= 0.5 && size.width <= kLargest &&
                      size.height <= kLargest;
  if (!usable) return std::unexpected("invalid inner size");
  const int width = static_cast<int>(std::lround(size.width));
  const int height = static_cast<int>(std::lround(size.height));
  gtk_window_resize(GTK_WINDOW(window_), width, height);
  pending_size_ = {width, height};
  return {};
}

OpResult GtkWindowImpl::center() {
  if (!window_) return gone();
  GdkDisplay* display = gtk_widget_get_display(window_);
  GdkWindow* surface = gtk_widget_get_window(window_);
  GdkMonitor* monitor = surface ? gdk_display_get_monitor_at_window(display, surface)
                                : gdk_display_get_primary_monitor(display);
  if (!monitor) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return std::unexpected("no monitor to centre the window on");
  GdkRectangle area;
  gdk_monitor_get_workarea(monitor, &area);

  int inner_width = 0, inner_height = 0;
  gtk_window_get_size(GTK_WINDOW(window_), &inner_width, &inner_height);
  int outer_width = inner_width, outer_height = inner_height;
  if (surface) {
    GdkRectangle frame;
    gdk_window_get_frame_extents(surface, &frame);
    outer_width = frame.width;
    outer_height = frame.height;
  }
  if (pending_size_) {
    outer_width += pending_size_->first - inner_width;
    outer_height += pending_size_->second - inner_height;
  }
  // A window larger than the work area keeps its top left corner on the monitor.
  const int x = area.x + std::max(0, (area.width - outer_width) / 2);
  const int y = area.y + std::max(0, (area.height - outer_height) / 2);
  gtk_window_move(GTK_WINDOW(window_), x, y);
  return {};
}

WindowInfo GtkWindowImpl::info() {
  WindowInfo info;
  if (!window_) return info;
  GtkWindow* window = GTK_WINDOW(window_);
  const int scale = gtk_widget_get_scale_factor(window_);
  info.title = gtk_window_get_title(window) ? gtk_window_get_title(window) : "";
  info.visible = gtk_widget_get_visible(window_);
  info.focused = focused_;
  info.maximized = state_ & GDK_WINDOW_STATE_MAXIMIZED;
  info.minimized = state_ & GDK_WINDOW_STATE_ICONIFIED;
  info.fullscreen = state_ & GDK_WINDOW_STATE_FULLSCREEN;
  info.decorated = gtk_window_get_decorated(window);
  info.resizable = gtk_window_get_resizable(window);
  info.scale_factor = scale;

  int width = 0, height = 0;
  gtk_window_get_size(window, &width, &height);
  GdkRectangle outer{0, 0, width, height};
  GdkRectangle inner = outer;
  if (GdkWindow* surface = gtk_widget_get_window(window_); surface && info.visible) {
    gdk_window_get_origin(surface, &inner.x, &inner.y);
    gdk_window_get_frame_extents(surface, &outer);
  } else {
    gtk_window_get_position(window, &inner.x, &inner.y);
    outer.x = inner.x;
    outer.y = inner.y;
  }
  // Sizes and positions of the snapshot are physical pixels; GTK's are logical.
  info.inner_x = inner.x * scale;
  info.inner_y = inner.y * scale;
  info.inner_width = inner.width * scale;
  info.inner_height = inner.height * scale;
  info.outer_x = outer.x * scale;
  info.outer_y = outer.y * scale;
  info.outer_width = outer.width * scale;
  info.outer_height = outer.height * scale;
  return info;
}

std::expected<std::string, std::string> GtkWindowImpl::url() {
  if (!web_view_) return std::unexpected(std::string(kWindowGone));
  if (page_address_.empty()) return std::unexpected("the web view has no address");
  return page_address_;
}

OpResult GtkWindowImpl::navigate(const std::string& url) {
  if (!web_view_) return gone();
  load_when_cleared([this, url] { webkit_web_view_load_uri(web_view_, url.c_str()); });
  return {};
}

OpResult GtkWindowImpl::load_html(const std::string& html) {
  if (!web_view_) return gone();
  // No base address: the page stands at about:blank, never at the address that failed.
  load_when_cleared([this, html] { webkit_web_view_load_html(web_view_, html.c_str(), nullptr); });
  return {};
}

void GtkWindowImpl::load_when_cleared(std::function<void()> load) {
  if (clears_in_flight_ == 0) {
    load();
  } else {
    loads_after_clear_.push_back(std::move(load));
  }
}

OpResult GtkWindowImpl::clear_all_browsing_data() {
  if (!web_view_) return gone();
  ++clears_in_flight_;
  webkit_website_data_manager_clear(
      webkit_web_view_get_website_data_manager(web_view_), WEBKIT_WEBSITE_DATA_ALL, 0, nullptr,
      [](GObject* manager, GAsyncResult* result, gpointer data) {
        // Nobody waits for the outcome: a failure leaves the data as it was.
        GError* error = nullptr;
        webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(manager), result,
                                                 &error);
        GErrorPtr ignored(error);
        std::unique_ptr<std::weak_ptr<GtkWindowImpl>> owner(
            static_cast<std::weak_ptr<GtkWindowImpl>*>(data));
        auto window = owner->lock();
        if (!window || --window->clears_in_flight_ > 0) return;
        auto loads = std::move(window->loads_after_clear_);
        window->loads_after_clear_.clear();
        for (auto& load : loads) {
          if (window->web_view_) load();
        }
      },
      new std::weak_ptr<GtkWindowImpl>(weak_from_this()));
  return {};
}

void GtkWindowImpl::evaluate_script(const std::string& script) {
  if (!web_view_) return;
  webkit_web_view_evaluate_javascript(web_view_, script.data(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

void GtkWindowImpl::fire_navigation(NavigationCompleted result) {
  auto core = core_.lock();
  if (!core) return;
  auto self = shared_from_this();
  fire_navigation_completed(core->handle_of(self), result);
}

void GtkWindowImpl::fire_failed_navigation(NavigationCompleted result) {
  // WebKit is still inside the failed load's signals here; a handler that loads a page at once
  // (the offline page) would be torn down with the failed load now and then. After this turn the
  // failed load is over.
  struct Pending {
    std::weak_ptr<GtkWindowImpl> window;
    NavigationCompleted result;
  };
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        const auto* pending = static_cast<Pending*>(data);
        if (auto window = pending->window.lock(); window && window->web_view_) {
          window->fire_navigation(pending->result);
        }
        return G_SOURCE_REMOVE;
      },
      new Pending{weak_from_this(), result},
      [](gpointer data) { delete static_cast<Pending*>(data); });
}

gboolean GtkWindowImpl::on_script_message(WebKitUserContentManager*, JSCValue* message,
                                          WebKitScriptMessageReply* reply, gpointer self) {
  auto* window = static_cast<GtkWindowImpl*>(self);
  auto core = window->core_.lock();
  if (!core) return FALSE;
  // The script posts its JSON text, or {message: <text>, texts: {<index>: <long string>}} when
  // long strings of the call travel beside it.
  GObjectPtr<JSCValue> texts;
  GCharPtr text;
  if (jsc_value_is_string(message)) {
    text.reset(jsc_value_to_string(message));
  } else if (jsc_value_is_object(message)) {
    GObjectPtr<JSCValue> body(jsc_value_object_get_property(message, "message"));
    texts.reset(jsc_value_object_get_property(message, "texts"));
    if (!jsc_value_is_string(body.get()) || !jsc_value_is_object(texts.get())) return FALSE;
    text.reset(jsc_value_to_string(body.get()));
  } else {
    return FALSE;
  }
  detail::LongTextFetch long_texts;
  if (texts) {
    long_texts = [texts = texts.get()](std::uint64_t index) -> std::optional<std::string> {
      GObjectPtr<JSCValue> value(
          jsc_value_object_get_property(texts, std::to_string(index).c_str()));
      if (!jsc_value_is_string(value.get())) return std::nullopt;
      // The script keeps a text with a NUL in the JSON, so the C string is the whole text. (Read
      // as bytes instead, each piece left WebKit's large buffers resident: 15 MiB more at peak.)
      GCharPtr text(jsc_value_to_string(value.get()));
      return std::string(text.get());
    };
  }
  auto pending = std::make_shared<PendingReply>(reply, window->weak_from_this());
  // A message with a wrong key is dropped unanswered: the sink goes away with `pending`, which
  // lets the reply go without answering it.
  core->handle_message(
      window->shared_from_this(), std::string_view(text.get()),
      [pending](std::expected<std::string, std::string> result) {
        // A command answered at once on the main loop goes out in the same turn: one turn less
        // for every quick call.
        if (on_main_loop()) {
          pending->answer(result);
        } else {
          post_to_main_loop([pending, result = std::move(result)] { pending->answer(result); });
        }
      },
      std::move(long_texts));
  return TRUE;
}

void GtkWindowImpl::on_load_changed(WebKitWebView* web_view, WebKitLoadEvent event, gpointer self) {
  auto* window = static_cast<GtkWindowImpl*>(self);
  switch (event) {
    case WEBKIT_LOAD_STARTED:
      window->load_failed_ = false;
      window->provisional_ = true;
      break;
    case WEBKIT_LOAD_REDIRECTED:
      break;
    case WEBKIT_LOAD_COMMITTED: {
      window->provisional_ = false;
      const char* uri = webkit_web_view_get_uri(web_view);
      window->page_address_ = uri ? uri : "";
      // The new document starts with no listeners; the old one's must not receive its events.
      if (auto core = window->core_.lock()) core->document_changed(window->label());
      break;
    }
    case WEBKIT_LOAD_FINISHED:
      // A load that failed before committing leaves the old document in place.
      window->provisional_ = false;
      if (!window->load_failed_) {
        WebKitWebResource* page = webkit_web_view_get_main_resource(web_view);
        WebKitURIResponse* response = page ? webkit_web_resource_get_response(page) : nullptr;
        window->fire_navigation(navigation_of_http_status(
            response ? webkit_uri_response_get_status_code(response) : 0));
      }
      break;
  }
}

void GtkWindowImpl::on_uri_changed(GObject*, GParamSpec*, gpointer self) {
  // Within one document (history.pushState, a fragment) the address changes without a load, and
  // never to another origin. Another origin is a load that has not committed yet: the page that
  // runs is still the old one.
  auto* window = static_cast<GtkWindowImpl*>(self);
  if (window->provisional_ || !window->web_view_) return;
  const char* uri = webkit_web_view_get_uri(window->web_view_);
  if (!uri || !*uri) return;
  const auto now = Url::parse(uri);
  const auto before = Url::parse(window->page_address_);
  if (now && before && now->origin() == before->origin()) window->page_address_ = uri;
}

// Handled here (TRUE) so that WebKit shows no error page of its own: the navigation handlers may
// put theirs in its place.
gboolean GtkWindowImpl::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError* error,
                                       gpointer self) {
  auto* window = static_cast<GtkWindowImpl*>(self);
  window->load_failed_ = true;
  window->fire_failed_navigation({false, web_error_status_of(error->domain, error->code)});
  return TRUE;
}

gboolean GtkWindowImpl::on_load_failed_tls(WebKitWebView*, gchar*, GTlsCertificate*,
                                           GTlsCertificateFlags errors, gpointer self) {
  auto* window = static_cast<GtkWindowImpl*>(self);
  window->load_failed_ = true;
  window->fire_failed_navigation({false, web_error_status_of_tls(errors)});
  return TRUE;
}

gboolean GtkWindowImpl::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  static_cast<GtkWindowImpl*>(self)->fire_window_event({WindowEvent::Kind::CloseRequested});
  return FALSE;
}

void GtkWindowImpl::on_destroy(GtkWidget*, gpointer self) {
  auto* window = static_cast<GtkWindowImpl*>(self);
  // The registry may hold the last reference; keep this object until the handler is done.
  auto keep = window->shared_from_this();
  window->disconnect_signals();
  window->window_ = nullptr;
  window->web_view_ = nullptr;
  window->fire_window_event({WindowEvent::Kind::Destroyed});
  if (auto core = window->core_.lock()) core->window_destroyed(window->label());
}

gboolean GtkWindowImpl::on_focus_in(GtkWidget*, GdkEvent*, gpointer self) {
  auto* window = static_cast<GtkWindowImpl*>(self);
  window->focused_ = true;
  window->fire_window_event({WindowEvent::Kind::Focused});
  return FALSE;
}

gboolean GtkWindowImpl::on_focus_out(GtkWidget*, GdkEvent*, gpointer self) {
  auto* window = static_cast<GtkWindowImpl*>(self);
  window->focused_ = false;
  window->fire_window_event({WindowEvent::Kind::Unfocused});
  return FALSE;
}

gboolean GtkWindowImpl::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self) {
  static_cast<GtkWindowImpl*>(self)->state_ = event->new_window_state;
  return FALSE;
}

gboolean GtkWindowImpl::on_configure(GtkWidget*, GdkEventConfigure* event, gpointer self) {
  auto* window = static_cast<GtkWindowImpl*>(self);
  const GdkRectangle now{event->x, event->y, event->width, event->height};
  const auto before = std::exchange(window->geometry_, now);
  if (window->pending_size_ == std::pair{now.width, now.height}) window->pending_size_.reset();
  if (!before || before->width != now.width || before->height != now.height) {
    window->fire_window_event({WindowEvent::Kind::Resized});
  }
  if (!before || before->x != now.x || before->y != now.y) {
    window->fire_window_event({WindowEvent::Kind::Moved});
  }
  return FALSE;
}

void GtkWindowImpl::on_scale_factor(GObject*, GParamSpec*, gpointer self) {
  static_cast<GtkWindowImpl*>(self)->fire_window_event({WindowEvent::Kind::ScaleFactorChanged});
}

}  // namespace shell::gtk

// The baseline for the IPC round-trip benchmark: a plain WebKitGTK window whose page posts to a
// message handler that replies with the very text it got. Prints the numbers as one JSON line and
// quits.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>

#include "ipc_bench.h"

namespace {

// Two script message handlers share one counter: each echo message is stamped in trips and
// answered with its own value, and the single report message prints what trips gathered and ends
// the loop. main only wires this up and loads the page; from then on the page sets the pace
// through callbacks on the GTK main loop.
pelmo::bench::RoundTrips trips;

gboolean on_echo(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                 gpointer) {
  // Stamped before the reply goes out, so the cost of replying falls into the gap up to the next
  // arrival. The first 1000 calls only raise the count; the 1001st fills the first slot.
  trips.arrived();
  webkit_script_message_reply_return_value(reply, message);
  return TRUE;
}

void on_report(WebKitUserContentManager*, WebKitJavascriptResult* message, gpointer) {
  char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(message));
  // With false as the last argument, the parser returns a discarded value on malformed text
  // instead of throwing.
  trips.print(nlohmann::json::parse(text, nullptr, false));
  g_free(text);
  gtk_main_quit();
}

}  // namespace

int main(int argc, char** argv) {
  // The final 0 keeps a value already set by the caller. Web processes inherit the environment, so
  // this has to come before they start.
  setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
  setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);
  gtk_init(&argc, &argv);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "echo", nullptr);
  webkit_user_content_manager_register_script_message_handler(content, "report");
  g_signal_connect(content, "script-message-with-reply-received::echo", G_CALLBACK(on_echo),
                   nullptr);
  g_signal_connect(content, "script-message-received::report", G_CALLBACK(on_report), nullptr);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  gtk_window_set_title(GTK_WINDOW(window), "bare ipc");
  // The content manager can be given to a web view only at construction, hence g_object_new.
  GtkWidget* view =
      GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, nullptr));
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  const std::string page =
      pelmo::bench::ipc_page("(text) => window.webkit.messageHandlers.echo.postMessage(text)",
                             "(numbers) => window.webkit.messageHandlers.report.postMessage("
                             "JSON.stringify(numbers))");
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), page.c_str(), "http://localhost/");
  gtk_widget_show_all(window);
  gtk_main();
  g_object_unref(content);
  return 0;
}

// The baseline for the update pipeline benchmark: a plain WebKitGTK window whose page posts the
// same begin and chunk messages to a message handler that decodes each piece with the program's
// base64 rules and writes the bytes to a file in the folder given as the first argument. Prints
// the page's numbers as one JSON line and quits.
//
//   update_bare FOLDER

#include <fcntl.h>
#include <gtk/gtk.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "update.h"
#include "update_bench.h"

namespace {

// Receives a file from the page piece by piece and writes it to disk: a begin message opens the
// file, each chunk message is decoded and appended, and the report message prints the page's
// numbers and ends the loop. The callbacks share the folder, set before the page loads, and the
// one open descriptor. Chunks carry no position here, so their order of arrival is their order in
// the file.
std::string folder;
// Below zero means no file is open, and a chunk arriving then is refused.
int file = -1;

// The property and its text are both owned by the caller, so both are released once the text is
// copied. A missing property reads as the text "undefined", so a message without cmd matches
// neither command.
std::string string_property(JSCValue* object, const char* name) {
  JSCValue* value = jsc_value_object_get_property(object, name);
  char* text = jsc_value_to_string(value);
  std::string out = text;
  g_free(text);
  g_object_unref(value);
  return out;
}

// A write may take only part of the bytes: if 65536 of 100000 are accepted, the next round sends
// the remaining 34464. Empty input succeeds without writing.
bool write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(file, bytes.data(), bytes.size());
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

gboolean on_update(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                   gpointer) {
  const std::string command = string_property(message, "cmd");
  bool done = false;
  if (command == "pelmo_update_begin") {
    // A new begin drops the previous file, so at most one is open at a time.
    if (file >= 0) ::close(file);
    file = ::open((folder + "/" + string_property(message, "filename")).c_str(),
                  O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    done = file >= 0;
  } else if (command == "pelmo_update_chunk") {
    const auto bytes = pelmo::decode_base64(string_property(message, "data"));
    // The checks run left to right: a piece that fails to decode, or one with no file open, never
    // reaches the write.
    done = bytes && file >= 0 && write_all(*bytes);
  }
  // The reply settles the page's promise: null resolves it, an error message rejects it. Unknown
  // commands leave done false and are rejected too.
  if (done) {
    JSCValue* null = jsc_value_new_null(jsc_value_get_context(message));
    webkit_script_message_reply_return_value(reply, null);
    g_object_unref(null);
  } else {
    webkit_script_message_reply_return_error_message(reply, "failed");
  }
  return TRUE;
}

void on_report(WebKitUserContentManager*, WebKitJavascriptResult* message, gpointer) {
  char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(message));
  std::printf("%s\n", text);
  std::fflush(stdout);
  g_free(text);
  gtk_main_quit();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: update_bare FOLDER\n");
    return 2;
  }
  // Copied before gtk_init, which may remove arguments it recognises. The result of creating the
  // folder is ignored because it may already exist; if it is unusable, opening the file fails and
  // the page gets an error.
  folder = argv[1];
  ::mkdir(folder.c_str(), 0700);
  setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
  setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);
  gtk_init(&argc, &argv);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "update",
                                                                         nullptr);
  webkit_user_content_manager_register_script_message_handler(content, "report");
  g_signal_connect(content, "script-message-with-reply-received::update", G_CALLBACK(on_update),
                   nullptr);
  g_signal_connect(content, "script-message-received::report", G_CALLBACK(on_report), nullptr);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  gtk_window_set_title(GTK_WINDOW(window), "bare update");
  GtkWidget* view =
      GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, nullptr));
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  // The call spreads the arguments beside cmd in one flat object, which is the shape on_update
  // reads.
  const std::string page = pelmo::bench::update_page(
      "(cmd, args) => window.webkit.messageHandlers.update.postMessage({cmd, ...args})",
      "(numbers) => window.webkit.messageHandlers.report.postMessage(JSON.stringify(numbers))",
      "async () => {}");
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), page.c_str(), "http://localhost/");
  gtk_widget_show_all(window);
  gtk_main();
  // No message closes the last file, so it is closed here once the loop has ended.
  if (file >= 0) ::close(file);
  g_object_unref(content);
  return 0;
}

#include <pelmo/config.h>
#include <pelmo/settings.h>
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "commands.h"
#include "display_name.h"
#include "oneshot.h"
#include "panel_address.h"
#include "setup.h"
#include "shell/gtk.h"

namespace {

constexpr std::size_t kConfigStackBytes = std::size_t{8} * 1024 * 1024;
constexpr int kPanicExit = 101;

[[noreturn]] void fatal(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::exit(kPanicExit);  // NOLINT(concurrency-mt-unsafe): no thread of ours runs by now
}

// The context is built on a thread of its own with a large stack: its construction needs a large
// frame, and the main thread's stack is not used for it.
shell::AppContext build_context_on_large_stack() {
  struct Job {
    std::optional<shell::AppContext> context;
    std::string failure;
  } job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kConfigStackBytes);
  pthread_t thread;
  const int rc = pthread_create(
      &thread, &attr,
      [](void* arg) -> void* {
        auto* job = static_cast<Job*>(arg);
        try {
          job->context = pelmo::build_context();
        } catch (const std::exception& e) {
          job->failure = e.what();
        } catch (...) {
          job->failure = "unknown failure";
        }
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) fatal("unable to create thread with 8MiB stack");
  pthread_join(thread, nullptr);
  if (!job.context) {
    std::fprintf(stderr, "the generated `Context` panicked during creation: %s\n",
                 job.failure.c_str());
    std::exit(kPanicExit);  // NOLINT(concurrency-mt-unsafe): its only other thread has ended
  }
  return std::move(*job.context);
}

void set_webview_switches() {
  for (const char* name : {"WEBKIT_DISABLE_DMABUF_RENDERER", "WEBKIT_DISABLE_COMPOSITING_MODE"}) {
    // Overwrite off: a value the user set, even an empty one, stays.
    // NOLINTNEXTLINE(concurrency-mt-unsafe): before any other thread starts
    if (setenv(name, "1", 0) != 0) fatal(std::string("failed to set ") + name);
  }
}

}  // namespace

int main(int argc, char** argv) {
  {
    const std::vector<std::string> args(argv, argv + argc);
    if (auto code = pelmo::run_oneshot_mode(args)) return *code;
  }

  set_webview_switches();
  const std::string panel_address =
      pelmo::choose_panel_address(std::vector<std::string>(argv, argv + argc));
  std::string display_name = pelmo::display_name();

  shell::Builder builder = shell::Builder::make_default();
  builder.invoke_handler(pelmo::handle_command)
      .setup([capture = pelmo::SetupCapture{std::move(display_name), panel_address}](
                 shell::App& app) { return pelmo::setup_app(app, capture); });
  if (!pelmo::settings::kTestTrustCert.empty()) {
    builder.trust_test_certificate(std::string(pelmo::settings::kTestTrustCert),
                                   std::string(pelmo::settings::kPanelHost));
  }

  shell::AppContext context = build_context_on_large_stack();
  auto exit_code = shell::gtk::run(std::move(builder), std::move(context));
  if (!exit_code) fatal("error while running pelmo desktop shell: " + exit_code.error());
  return *exit_code;
}

#include "main_loop.h"

#include <glib.h>

#ifdef __SANITIZE_THREAD__
#include <sanitizer/tsan_interface.h>
#endif

namespace shell::gtk {
namespace {

// GLib hands a job to the main loop under a lock of its own that ThreadSanitizer does not see
// (GLib is not built with it); without this edge every job would look like a race with the
// thread that posted it.
void hand_over([[maybe_unused]] void* job) {
#ifdef __SANITIZE_THREAD__
  __tsan_release(job);
#endif
}

void take_over([[maybe_unused]] void* job) {
#ifdef __SANITIZE_THREAD__
  __tsan_acquire(job);
#endif
}

}  // namespace

void post_to_main_loop(std::function<void()> fn) {
  using Job = std::function<void()>;
  auto* job = new Job(std::move(fn));
  hand_over(job);
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer job) -> gboolean {
        take_over(job);
        (*static_cast<Job*>(job))();
        return G_SOURCE_REMOVE;
      },
      job, [](gpointer job) { delete static_cast<Job*>(job); });
}

bool on_main_loop() { return g_main_context_is_owner(g_main_context_default()); }

}  // namespace shell::gtk

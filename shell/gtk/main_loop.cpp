#include "main_loop.h"

#include <glib.h>

namespace shell::gtk {

void post_to_main_loop(std::function<void()> fn) {
  using Job = std::function<void()>;
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer job) -> gboolean {
        (*static_cast<Job*>(job))();
        return G_SOURCE_REMOVE;
      },
      new Job(std::move(fn)), [](gpointer job) { delete static_cast<Job*>(job); });
}

bool on_main_loop() { return g_main_context_is_owner(g_main_context_default()); }

}  // namespace shell::gtk

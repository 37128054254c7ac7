#pragma once

#include <functional>

namespace shell::gtk {

// Queues fn on GTK's main loop; callable from any thread. Always deferred, also on the main
// thread, so a caller holding its own locks is never re-entered.
void post_to_main_loop(std::function<void()> fn);

}  // namespace shell::gtk

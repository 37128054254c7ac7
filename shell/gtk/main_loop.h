#pragma once

#include <functional>

namespace shell::gtk {

// Queues fn on GTK's main loop; callable from any thread. Always deferred, also on the main
// thread, so a caller holding its own locks is never re-entered.
void post_to_main_loop(std::function<void()> fn);

// Whether the calling thread runs GTK's main loop.
bool on_main_loop();

}  // namespace shell::gtk

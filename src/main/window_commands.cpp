#include "window_commands.h"

namespace pelmo {

void spawn_window_ctl(shell::App&, shell::Invoke call) { call.responder.reject("TODO window"); }
void spawn_open_window(shell::App&, shell::Invoke call) { call.responder.reject("TODO window"); }

}  // namespace pelmo

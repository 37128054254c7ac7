#include "commands.h"

namespace pelmo {

bool handle_command(shell::App&, shell::Invoke&) { return false; }

}  // namespace pelmo

#include "gate.h"

namespace pelmo {

shell::Answer gate_open(const shell::WebviewWindow&) { return std::unexpected("TODO gate"); }
shell::Answer app_ready(const shell::WebviewWindow&) { return std::unexpected("TODO ready"); }
shell::Answer open_app_window(const std::string&) { return std::unexpected("TODO app window"); }

}  // namespace pelmo

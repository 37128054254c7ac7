#include "signin/log.h"

#include <cstdio>
#include <string>

namespace signin {

void log_line(std::string_view message) {
  // One write, so that lines of several threads do not interleave.
  std::string line = "[pelmo-signin] ";
  line += message;
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace signin

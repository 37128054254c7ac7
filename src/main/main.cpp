#include <iostream>
#include <string>
#include <vector>

#include "oneshot.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv, argv + argc);
  if (const auto exit_code = pelmo::run_oneshot_mode(args)) return *exit_code;
  std::cerr << "pelmo_brisko_local: the window is not built yet; only --pelmo-signin-state and "
               "--pelmo-signout work\n";
  return 1;
}

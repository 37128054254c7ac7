#pragma once

// The two one-shot command-line modes: report the shared sign-in, or sign out everywhere, with
// one line and an exit code, without opening a window.

#include <iostream>
#include <optional>
#include <span>
#include <string>

namespace pelmo {

enum class OneshotMode { SigninState, Signout };

// The mode that the arguments ask for; the state report wins when both options are given.
std::optional<OneshotMode> oneshot_mode_of(std::span<const std::string> args);

// Runs the mode asked for and returns its exit code; none when no one-shot option is given.
std::optional<int> run_oneshot_mode(std::span<const std::string> args,
                                    std::ostream& out = std::cout, std::ostream& err = std::cerr);

}  // namespace pelmo

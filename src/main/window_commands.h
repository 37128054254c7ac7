#pragma once

#include <optional>
#include <string>

#include "shell/app.h"
#include "shell/invoke.h"
#include "shell/window.h"

namespace pelmo {

// Tasks on the shell's runtime: each reads its own arguments and answers through the call's
// responder when it is done.
void spawn_window_ctl(shell::App& app, shell::Invoke call);
void spawn_open_window(shell::App& app, shell::Invoke call);

// The inner size that `pelmo_window_ctl` "size" sets: 1280 x 800 for what is absent, kept within
// 320 x 240 … 7680 x 4320.
shell::LogicalSize window_ctl_size(std::optional<double> width, std::optional<double> height);

// The inner size of a new extra window: 1280 x 800 for what is absent, kept within
// 480 x 360 … 7680 x 4320.
shell::LogicalSize extra_window_size(std::optional<double> width, std::optional<double> height);

// An extra window's label: the ASCII letters, digits, "_" and "-" of the page's label, at most 48
// of them; "pelmo-game" when none is left or none was given.
std::string window_label(const std::optional<std::string>& label);

inline constexpr std::string_view kDefaultExtraLabel = "pelmo-game";

}  // namespace pelmo

#pragma once

#include <optional>
#include <string_view>

#include "shell/app.h"
#include "shell/invoke.h"

namespace pelmo {

// The page's own commands.
enum class Command {
  TtsStop,
  TtsSpeak,
  TtsAvailable,
  GateOpen,
  GateShow,
  AppReady,
  OpenAppWindow,
  UpdateBegin,
  UpdateChunk,
  UpdateInstall,
  WindowCtl,
  OpenWindow,
  SigninState,
  SigninMint,
  SigninShare,
  SigninForget,
  SigninForgetHere,
};

// The command of exactly this name (byte for byte, case-sensitive), or nullopt.
std::optional<Command> match_command(std::string_view name);

// The command handler: takes every call whose name is one of ours and answers it (synchronous
// commands before it returns, tasks later on the shell's runtime). Any other call is left
// untouched, and the shell answers it "Command <name> not found".
bool handle_command(shell::App& app, shell::Invoke& call);

}  // namespace pelmo

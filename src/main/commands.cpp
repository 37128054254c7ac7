/*
 * Turns a call from the page into work: handle_command looks its name up in one table, then either
 * hands the call to a task that answers later or runs it in place and responds with the result.
 * Where a command needs an argument or the calling window, that is fetched first, and a failure to
 * get it becomes the answer. The sign-in commands that depend on the window also receive the panel
 * page test and the built-in address.
 */
#include "commands.h"

#include <array>
#include <cstdint>
#include <string>
#include <utility>

#include "download_state.h"
#include "gate.h"
#include "panel_address.h"
#include "pelmo/signin_commands.h"
#include "shell/args.h"
#include "speech.h"
#include "update.h"
#include "window_commands.h"

namespace pelmo {
namespace {

struct NamedCommand {
  std::string_view name;
  Command command;
};

// Names are compared whole, so pelmo_signin_forget and pelmo_signin_forget_here stay apart
// whatever their order. This table is all that match_command reads: an enumerator without a row
// here cannot be reached from the page.
constexpr std::array kCommands{
    NamedCommand{"tts_stop", Command::TtsStop},
    NamedCommand{"tts_speak", Command::TtsSpeak},
    NamedCommand{"tts_available", Command::TtsAvailable},
    NamedCommand{"pelmo_gate_open", Command::GateOpen},
    NamedCommand{"pelmo_gate_show", Command::GateShow},
    NamedCommand{"pelmo_app_ready", Command::AppReady},
    NamedCommand{"pelmo_open_app_window", Command::OpenAppWindow},
    NamedCommand{"pelmo_update_begin", Command::UpdateBegin},
    NamedCommand{"pelmo_update_chunk", Command::UpdateChunk},
    NamedCommand{"pelmo_update_install", Command::UpdateInstall},
    NamedCommand{"pelmo_window_ctl", Command::WindowCtl},
    NamedCommand{"pelmo_open_window", Command::OpenWindow},
    NamedCommand{"pelmo_signin_state", Command::SigninState},
    NamedCommand{"pelmo_signin_mint", Command::SigninMint},
    NamedCommand{"pelmo_signin_share", Command::SigninShare},
    NamedCommand{"pelmo_signin_forget", Command::SigninForget},
    NamedCommand{"pelmo_signin_forget_here", Command::SigninForgetHere},
};

// The lambda selects the web view overload of is_panel_page, which reads the label and address at
// the moment it is called. The receiver can therefore run the test when it needs the result, not
// only when the call arrives.
PanelPage panel_page() {
  return {[](const shell::WebviewWindow& webview) { return is_panel_page(webview); },
          builtin_panel_address()};
}

// The sign-in tasks: arguments first, then the task, which answers later.
void spawn_signin(shell::App& app, Command command, shell::Invoke& call) {
  // This command uses neither a window nor an argument, so it leaves before calling_window, whose
  // failure would otherwise reject it.
  if (command == Command::SigninForget) {
    return spawn_pelmo_signin_forget(app, std::move(call.responder));
  }
  auto window = shell::calling_window(call);
  if (!window) return call.responder.reject(window.error());
  // Has to come before the argument is read: this command carries no text and would otherwise be
  // asked for a ticket.
  if (command == Command::SigninForgetHere) {
    return spawn_pelmo_signin_forget_here(app, std::move(*window), panel_page(),
                                          std::move(call.responder));
  }
  // Only mint and share get this far, so whatever is not mint reads "ticket".
  const bool mint = command == Command::SigninMint;
  auto text = shell::arg<std::string>(call, mint ? "access" : "ticket");
  if (!text) return call.responder.reject(text.error());
  if (mint) {
    spawn_pelmo_signin_mint(app, std::move(*window), std::move(*text), panel_page(),
                            std::move(call.responder));
  } else {
    spawn_pelmo_signin_share(app, std::move(*window), std::move(*text), panel_page(),
                             std::move(call.responder));
  }
}

// Reads the arguments (in order, each before any work) and runs the body; the first argument
// error is the answer.
shell::Answer run_sync(shell::App& app, Command command, const shell::Invoke& call) {
  switch (command) {
    case Command::TtsStop:
      tts_stop();
      return nullptr;
    case Command::TtsSpeak: {
      auto text = shell::arg<std::string>(call, "text");
      if (!text) return std::unexpected(text.error());
      // Optional arguments are wrapped twice. The outer check catches a failed read; after it,
      // *lang can still be an empty optional, which is passed on to tts_speak as it is. The rate
      // below works the same way.
      auto lang = shell::arg<std::optional<std::string>>(call, "lang");
      if (!lang) return std::unexpected(lang.error());
      auto rate = shell::arg<std::optional<double>>(call, "rate");
      if (!rate) return std::unexpected(rate.error());
      return tts_speak(*text, *lang, *rate);
    }
    case Command::TtsAvailable:
      return tts_available();
    // Two names with one behaviour: both show the calling window through gate_open.
    case Command::GateOpen:
    case Command::GateShow: {
      auto window = shell::calling_window(call);
      if (!window) return std::unexpected(window.error());
      return gate_open(*window);
    }
    case Command::AppReady: {
      auto window = shell::calling_window(call);
      if (!window) return std::unexpected(window.error());
      return app_ready(*window);
    }
    case Command::OpenAppWindow: {
      auto url = shell::arg<std::string>(call, "url");
      if (!url) return std::unexpected(url.error());
      return open_app_window(*url);
    }
    case Command::UpdateBegin: {
      auto filename = shell::arg<std::string>(call, "filename");
      if (!filename) return std::unexpected(filename.error());
      auto total = shell::arg<std::uint64_t>(call, "total");
      if (!total) return std::unexpected(total.error());
      // The slot is the shell's managed state, registered by the setup hook; never a page argument.
      return update_begin(*app.state<DownloadState>(), *filename, *total);
    }
    case Command::UpdateChunk: {
      auto data = shell::arg<std::string_view>(call, "data");
      if (!data) return std::unexpected(data.error());
      return update_chunk(app, *app.state<DownloadState>(), *data);
    }
    case Command::UpdateInstall:
      return update_install(app, *app.state<DownloadState>(), call.window);
    case Command::SigninState: {
      auto window = shell::calling_window(call);
      if (!window) return std::unexpected(window.error());
      return pelmo_signin_state(*window, panel_page());
    }
    // handle_command routes these elsewhere and never passes them in. Reaching std::unreachable is
    // undefined behaviour, so a new command needs either a returning case above or its own case in
    // handle_command.
    case Command::WindowCtl:
    case Command::OpenWindow:
    case Command::SigninMint:
    case Command::SigninShare:
    case Command::SigninForget:
    case Command::SigninForgetHere:
      break;
  }
  std::unreachable();
}

}  // namespace

std::optional<Command> match_command(std::string_view name) {
  for (const auto& [own, command] : kCommands) {
    if (name == own) return command;
  }
  return std::nullopt;
}

bool handle_command(shell::App& app, shell::Invoke& call) {
  const auto command = match_command(call.command);
  if (!command) return false;
  switch (*command) {
    case Command::WindowCtl:
      // The whole call, responder included, moves into the task, so nothing after the switch may
      // use it.
      spawn_window_ctl(app, std::move(call));
      break;
    case Command::OpenWindow:
      spawn_open_window(app, std::move(call));
      break;
    case Command::SigninMint:
    case Command::SigninShare:
    case Command::SigninForget:
    case Command::SigninForgetHere:
      spawn_signin(app, *command, call);
      break;
    default:
      // Every command not named above lands here, so a new one that answers later needs its own
      // case; otherwise it would go to run_sync.
      call.responder.respond(run_sync(app, *command, call));
      break;
  }
  return true;
}

}  // namespace pelmo

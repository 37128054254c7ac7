#pragma once

// The page's sign-in commands: the state query on the calling thread, and mint, share and both
// forgets as tasks whose library work runs on the runtime's blocking pool.

#include <signin/store.h>

#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "shell/app.h"
#include "shell/invoke.h"
#include "shell/window.h"

namespace pelmo {

// What the commands need to know of the panel.
struct PanelPage {
  // Whether a web view shows the application's own page.
  std::function<bool(const shell::WebviewWindow&)> shows;
  // Where forget-here sends the calling web view: the built-in panel address.
  std::string builtin_address;
};

inline constexpr std::string_view kSigninNotOwnPage = "no";
inline constexpr std::string_view kWorkerFailed = "worker";
inline constexpr std::string_view kBlankToken = "bad-token";
inline constexpr std::string_view kBlankTicket = "bad-ticket";
inline constexpr std::string_view kClearsItsCookies = "forget: this app clears its cookies now";

// A bool, or the error word that the page sees.
using SigninResult = std::expected<bool, std::string>;

shell::Answer pelmo_signin_state(const shell::WebviewWindow& window, const PanelPage& panel);
void spawn_pelmo_signin_mint(const shell::App& app, shell::WebviewWindow window, std::string access,
                             PanelPage panel, shell::Responder responder);
void spawn_pelmo_signin_share(const shell::App& app, shell::WebviewWindow window,
                              std::string ticket, PanelPage panel, shell::Responder responder);
void spawn_pelmo_signin_forget(const shell::App& app, shell::Responder responder);
void spawn_pelmo_signin_forget_here(const shell::App& app, shell::WebviewWindow window,
                                    PanelPage panel, shell::Responder responder);

// Runs the work on the runtime's blocking pool and waits for it (call it from a task): its result,
// or "worker" when the work ended without one.
SigninResult run_signin_work(shell::Runtime& runtime, std::function<SigninResult()> work);

// Sign out everywhere from a page, as both forget commands do: false without any work when
// shared sign-in is off.
SigninResult forget_shared_signin(shell::Runtime& runtime);

// The blocking work, each with the log line of its outcome.
SigninResult signin_mint_blocking(const signin::SigninStore& store, std::string_view access);
SigninResult signin_adopt_blocking(const signin::SigninStore& store, std::string_view ticket);
SigninResult signin_forget_blocking(const signin::SigninStore& store);

}  // namespace pelmo

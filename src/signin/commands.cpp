#include <signin/lock.h>
#include <signin/record.h>
#include <signin/text.h>

#include <nlohmann/json.hpp>
#include <utility>

#include "pelmo/signin_commands.h"
#include "pelmo/signin_log.h"
#include "pelmo/signin_switch.h"
#include "pelmo/signout_watch.h"
#include "shell/url.h"

namespace pelmo {
namespace {

using signin::SigninError;
using signin::SigninStore;

constexpr std::string_view kWritten = ": shared record written";
constexpr std::string_view kRecordRemoved = "forget: record removed";
constexpr std::string_view kNoRecord = "forget: no record";
constexpr std::string_view kForgetPrefix = "forget: ";

shell::Answer answer_of(const SigninResult& result) {
  if (!result) return std::unexpected(result.error());
  return nlohmann::json(*result);
}

// Turns the ticket into a session and stores its record. The caller holds the device lock.
std::expected<void, SigninError> store_session(const SigninStore& store, std::string_view ticket) {
  const auto session = signin::client_session(store.client, ticket);
  if (!session) return std::unexpected(signin::signin_error_of(session.error()));
  const auto record = signin::shared_record_new(session->user_id, session->refresh_token);
  if (!record) return std::unexpected(SigninError{SigninError::Kind::NoVault, {}});
  if (!signin::vault_write(store.vault, signin::shared_record_to_json(*record))) {
    return std::unexpected(SigninError{SigninError::Kind::NoVault, {}});
  }
  return {};
}

// Logs how a mint or an adopt ended (`area` names which) and gives the page's result.
SigninResult conclude(std::string_view area, const std::expected<void, SigninError>& done) {
  if (done) {
    signin_log(std::string(area) + std::string(kWritten));
    return true;
  }
  std::string word = signin::signin_error_word(done.error());
  signin_log(std::string(area) + ": " + word);
  return std::unexpected(std::move(word));
}

SigninError blank(std::string_view word) { return {SigninError::Kind::Other, std::string(word)}; }

// Mint and share differ only in their blocking work.
using StoreWork = std::function<SigninResult(const SigninStore&)>;
void spawn_signin_write(const shell::App& app, shell::WebviewWindow window, PanelPage panel,
                        shell::Responder responder, StoreWork work) {
  app.runtime().spawn([app, window = std::move(window), panel = std::move(panel),
                       responder = std::move(responder), work = std::move(work)]() mutable {
    if (!panel.shows(window)) return responder.reject(std::string(kSigninNotOwnPage));
    if (!shared_signin_enabled()) return responder.resolve(false);
    // The folder is settled here; the rest of the store is made on the blocking thread.
    auto result = run_signin_work(
        app.runtime(), [dir = signin::signin_dir(), work] { return work(SigninStore(dir)); });
    responder.respond(answer_of(result));
  });
}

}  // namespace

SigninResult signin_mint_blocking(const SigninStore& store, std::string_view access) {
  const auto done = [&]() -> std::expected<void, SigninError> {
    if (signin::trim_space(access).empty()) return std::unexpected(blank(kBlankToken));
    const auto guard = signin::lock_device(store.dir, store.lock_timeout);
    if (!guard) return std::unexpected(SigninError{SigninError::Kind::Busy, {}});
    // The token goes out as the page sent it, blanks and all.
    const auto ticket = signin::mint_ticket(store.client, access);
    if (!ticket) return std::unexpected(signin::signin_error_of(ticket.error()));
    return store_session(store, *ticket);
  }();
  return conclude("mint", done);
}

SigninResult signin_adopt_blocking(const SigninStore& store, std::string_view ticket) {
  const auto done = [&]() -> std::expected<void, SigninError> {
    if (signin::trim_space(ticket).empty()) return std::unexpected(blank(kBlankTicket));
    const auto guard = signin::lock_device(store.dir, store.lock_timeout);
    if (!guard) return std::unexpected(SigninError{SigninError::Kind::Busy, {}});
    return store_session(store, ticket);
  }();
  return conclude("adopt", done);
}

SigninResult signin_forget_blocking(const SigninStore& store) {
  const auto removed = signin::forget_everywhere(store);
  if (!removed) {
    std::string word = signin::signin_error_word(removed.error());
    signin_log(std::string(kForgetPrefix) + word);
    return std::unexpected(std::move(word));
  }
  signin_log(*removed ? kRecordRemoved : kNoRecord);
  return *removed;
}

SigninResult run_signin_work(shell::Runtime& runtime, std::function<SigninResult()> work) {
  auto done = runtime.run_blocking(std::move(work));
  if (!done) return std::unexpected(std::string(kWorkerFailed));
  return std::move(*done);
}

SigninResult forget_shared_signin(shell::Runtime& runtime) {
  if (!shared_signin_enabled()) return false;
  return run_signin_work(
      runtime, [dir = signin::signin_dir()] { return signin_forget_blocking(SigninStore(dir)); });
}

shell::Answer pelmo_signin_state(const shell::WebviewWindow& window, const PanelPage& panel) {
  if (!panel.shows(window)) return std::unexpected(std::string(kSigninNotOwnPage));
  bool signed_in = false;
  if (shared_signin_enabled()) {
    const SigninStore store(signin::signin_dir());
    const auto record = signin::read_shared_record(store.vault);
    signed_in = record && record->has_value();
  }
  return nlohmann::json{{"signed_in", signed_in}};
}

void spawn_pelmo_signin_mint(const shell::App& app, shell::WebviewWindow window, std::string access,
                             PanelPage panel, shell::Responder responder) {
  spawn_signin_write(app, std::move(window), std::move(panel), std::move(responder),
                     [access = std::move(access)](const SigninStore& store) {
                       return signin_mint_blocking(store, access);
                     });
}

void spawn_pelmo_signin_share(const shell::App& app, shell::WebviewWindow window,
                              std::string ticket, PanelPage panel, shell::Responder responder) {
  spawn_signin_write(app, std::move(window), std::move(panel), std::move(responder),
                     [ticket = std::move(ticket)](const SigninStore& store) {
                       return signin_adopt_blocking(store, ticket);
                     });
}

void spawn_pelmo_signin_forget(const shell::App& app, shell::Responder responder) {
  app.runtime().spawn([app, responder = std::move(responder)]() mutable {
    responder.respond(answer_of(forget_shared_signin(app.runtime())));
  });
}

void spawn_pelmo_signin_forget_here(const shell::App& app, shell::WebviewWindow window,
                                    PanelPage panel, shell::Responder responder) {
  app.runtime().spawn([app, window = std::move(window), panel = std::move(panel),
                       responder = std::move(responder)]() mutable {
    if (!panel.shows(window)) return responder.reject(std::string(kSigninNotOwnPage));
    const SigninResult removed = forget_shared_signin(app.runtime());
    if (!removed) return responder.reject(removed.error());
    // Our own sign-out must not come back to us as one made elsewhere.
    mark_signed_out_seen(signin::signin_dir());
    signin_log(kClearsItsCookies);
    // The page is reset as far as the web view allows; the reply stands either way.
    (void)window.clear_all_browsing_data();
    if (const auto url = shell::Url::parse(panel.builtin_address)) {
      (void)window.navigate(url->to_string());
    }
    responder.resolve(*removed);
  });
}

}  // namespace pelmo

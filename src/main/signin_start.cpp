#include "signin_start.h"

#include <signin/lock.h>
#include <signin/net.h>
#include <signin/record.h>
#include <signin/store.h>
#include <signin/url.h>

#include <expected>

#include "pelmo/signin_log.h"
#include "pelmo/signin_switch.h"
#include "pelmo/signout_watch.h"

namespace pelmo {
namespace {

constexpr std::string_view kOff = "start: off";
constexpr std::string_view kHandOff = "start: shared session → ticket hand-off";
constexpr std::string_view kOwnSigninHead = "start: own sign-in (";
constexpr std::string_view kOwnSigninTail = ")";

// Refresh, rewrite and ticket under the device lock, which is let go when this returns.
std::expected<std::string, StartOutcome> renew(const signin::SigninStore& store,
                                               const std::string& panel_address) {
  const auto guard = signin::lock_device(store.dir, store.lock_timeout);
  if (!guard) return std::unexpected(StartOutcome::Busy);

  const auto stored = signin::read_shared_record(store.vault);
  if (!stored) return std::unexpected(StartOutcome::NoVault);
  const std::optional<signin::SharedRecord>& found = *stored;
  if (!found) return std::unexpected(StartOutcome::NoRecord);
  const signin::SharedRecord& record = *found;

  const auto refreshed = signin::refresh_session(store.client, record.refresh_token);
  if (!refreshed) {
    if (refreshed.error() != signin::NetError::Refused)
      return std::unexpected(StartOutcome::Offline);
    (void)signin::vault_delete(store.vault);
    return std::unexpected(StartOutcome::Refused);
  }

  // The old refresh token is spent once the server has answered: store the new one before
  // anything else can fail.
  const auto renewed = signin::shared_record_new(record.user_id, refreshed->refresh_token);
  if (!renewed) return std::unexpected(StartOutcome::NoVault);
  if (!signin::vault_write(store.vault, signin::shared_record_to_json(*renewed))) {
    return std::unexpected(StartOutcome::NoVault);
  }

  const auto ticket = signin::mint_ticket(store.client, refreshed->token);
  if (!ticket) {
    if (ticket.error() != signin::NetError::Refused) return std::unexpected(StartOutcome::Offline);
    (void)signin::vault_delete(store.vault);
    return std::unexpected(StartOutcome::Refused);
  }
  return signin::session_url(*ticket, signin::next_path_of(panel_address));
}

}  // namespace

std::string_view start_outcome_word(StartOutcome outcome) {
  switch (outcome) {
    case StartOutcome::NoRecord:
      return "no-record";
    case StartOutcome::Refused:
      return "refused";
    case StartOutcome::Offline:
      return "offline";
    case StartOutcome::Busy:
      return "busy";
    case StartOutcome::NoVault:
      break;
  }
  return "no-vault";
}

std::string start_shared_signin(const std::string& panel_address) {
  if (!shared_signin_enabled()) {
    signin_log(kOff);
    return panel_address;
  }
  const signin::SigninStore store(signin::signin_dir());
  // Before the lock: a sign-out made before this start is never acted on later.
  mark_signed_out_seen(store.dir);
  auto hand_off = renew(store, panel_address);
  if (!hand_off) {
    signin_log(std::string(kOwnSigninHead) + std::string(start_outcome_word(hand_off.error())) +
               std::string(kOwnSigninTail));
    return panel_address;
  }
  signin_log(kHandOff);
  return std::move(*hand_off);
}

}  // namespace pelmo

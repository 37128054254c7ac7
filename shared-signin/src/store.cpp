/*
 * Signs the device out and names what went wrong. forget_everywhere runs its steps under the
 * device lock and reports a failure as a SigninError, which signin_error_word turns into a short
 * word. signin_error_of brings network errors into the same type.
 */
#include "signin/store.h"

#include <algorithm>
#include <cstdint>

#include "os.h"
#include "signin/lock.h"
#include "signin/record.h"

namespace signin {

SigninStore::SigninStore(std::filesystem::path dir)
    : dir(std::move(dir)),
      lock_timeout(std::chrono::seconds(3)),
      vault(vault_new()),
      client(http_client_new()) {}

std::string signin_error_word(const SigninError& error) {
  switch (error.kind) {
    case SigninError::Kind::Busy:
      return "busy";
    case SigninError::Kind::Refused:
      return "refused";
    case SigninError::Kind::NoVault:
      return "no-vault";
    case SigninError::Kind::Other:
      break;
  }
  return error.text;
}

SigninError signin_error_of(NetError error) {
  switch (error) {
    case NetError::Refused:
      return {SigninError::Kind::Refused, {}};
    case NetError::Unavailable:
      return {SigninError::Kind::Other, "unavailable"};
    case NetError::BadReply:
      break;
  }
  return {SigninError::Kind::Other, "bad-reply"};
}

std::expected<bool, SigninError> forget_everywhere(const SigninStore& store) {
  auto guard = lock_device(store.dir, store.lock_timeout);
  if (!guard) return std::unexpected(SigninError{SigninError::Kind::Busy, {}});

  const auto record = read_shared_record(store.vault);
  // Only a failed read ends here. A vault without a record passes, so the delete and the new stamp
  // still follow.
  if (!record) return std::unexpected(SigninError{SigninError::Kind::NoVault, {}});
  if (const auto& found = *record) logout_everywhere(store.client, found->refresh_token);
  // The stamp is written only once this has succeeded; a failed delete leaves the old one.
  if (!vault_delete(store.vault)) {
    return std::unexpected(SigninError{SigninError::Kind::NoVault, {}});
  }

  (void)detail::make_private_dir(store.dir);
  // The addition wraps, so a stamp at the top of the range gives way to the current time.
  const auto after_last =
      static_cast<std::int64_t>(static_cast<std::uint64_t>(read_signed_out_at(store.dir)) + 1);
  // Keeps stamps rising when the clock has gone back: with 5000 stored and now_ms() at 4000,
  // after_last wins and 5001 is written.
  write_signed_out_at(*guard, std::max(now_ms(), after_last));
  return record->has_value();
}

}  // namespace signin

#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>

#include "signin/net.h"
#include "signin/vault.h"

namespace signin {

// Everything one sign-in operation works on. Made for one operation and dropped after it.
struct SigninStore {
  explicit SigninStore(std::filesystem::path dir);

  std::filesystem::path dir;
  std::chrono::nanoseconds lock_timeout;
  Vault vault;
  HttpClient client;
};

struct SigninError {
  enum class Kind {
    Busy,     // the device lock could not be taken
    Refused,  // the web application refused a request
    NoVault,  // the credential store failed, or a record could not be built or stored
    Other,    // anything else; `text` says what
  };
  Kind kind;
  std::string text;
};

// The word by which the shell reports a failure: "busy", "refused", "no-vault", or the text of
// Other unchanged.
std::string signin_error_word(const SigninError& error);

// How a failed sign-in API call fails the operation that made it: Refused stays Refused, the
// others become Other "unavailable" or Other "bad-reply".
SigninError signin_error_of(NetError error);

// Signs the user out of all of the maker's desktop apps: ends the session at the web application,
// deletes the shared record and moves the signed-out stamp forward, all under the device lock.
// True when a valid record was removed. Fails only with Busy or NoVault.
std::expected<bool, SigninError> forget_everywhere(const SigninStore& store);

}  // namespace signin

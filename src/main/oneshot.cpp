/*
 * Looks for a sign-in option among the arguments and, when there is one, acts on the sign-in
 * store, prints one line and returns an exit code. An empty result tells main to carry on and
 * start the window. Reporting the state gives 0 whatever the state is; a failed sign-out gives 2.
 */
#include "oneshot.h"

#include <signin/lock.h>
#include <signin/record.h>
#include <signin/store.h>

#include <algorithm>
#include <string_view>

namespace pelmo {
namespace {

constexpr std::string_view kStateOption = "--pelmo-signin-state";
constexpr std::string_view kSignoutOption = "--pelmo-signout";
constexpr int kSignoutFailed = 2;

// Matches a whole argument at any position, so an option with a value attached by "=" does not
// count.
bool has(std::span<const std::string> args, std::string_view option) {
  return std::find(args.begin(), args.end(), option) != args.end();
}

int report_state(std::ostream& out) {
  const signin::SigninStore store(signin::signin_dir());
  const auto record = signin::read_shared_record(store.vault);
  // A store that cannot be read counts as signed out: the answer is for the user, not a check.
  const bool signed_in = record && record->has_value();
  out << "shared sign-in: " << (signed_in ? "signed in" : "signed out") << "\n" << std::flush;
  return 0;
}

int sign_out(std::ostream& out, std::ostream& err) {
  const signin::SigninStore store(signin::signin_dir());
  const auto removed = signin::forget_everywhere(store);
  if (!removed) {
    err << "shared sign-in: sign-out failed (" << signin::signin_error_word(removed.error())
        << ")\n"
        << std::flush;
    return kSignoutFailed;
  }
  // Finding no record still counts as a successful sign-out; *removed only changes the wording.
  out << "shared sign-in: signed out (" << (*removed ? "record removed" : "no record") << ")\n"
      << std::flush;
  return 0;
}

}  // namespace

std::optional<OneshotMode> oneshot_mode_of(std::span<const std::string> args) {
  if (has(args, kStateOption)) return OneshotMode::SigninState;
  if (has(args, kSignoutOption)) return OneshotMode::Signout;
  return std::nullopt;
}

std::optional<int> run_oneshot_mode(std::span<const std::string> args, std::ostream& out,
                                    std::ostream& err) {
  const auto mode = oneshot_mode_of(args);
  if (!mode) return std::nullopt;
  return *mode == OneshotMode::SigninState ? report_state(out) : sign_out(out, err);
}

}  // namespace pelmo

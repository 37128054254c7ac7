// The shared record as another app (or a damaged store) may have left it in the credential store.

#include "check.h"
#include "signin/record.h"

using pelmo::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto record = signin::parse_shared_record(pelmo::fuzz::text_of(data, size));
  if (!record) return 0;
  check(record->v == 1, "a record read is of version 1");
  // What was accepted is what this app could have written itself, and reads back the same.
  check(signin::shared_record_new(record->user_id, record->refresh_token).has_value(),
        "the fields of a record read pass the rules of a new record");
  const std::string written = signin::shared_record_to_json(*record);
  check(!written.empty(), "a record read can be written");
  check(signin::parse_shared_record(written) == record, "a written record reads back the same");
  return 0;
}

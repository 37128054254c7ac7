#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "signin/vault.h"

namespace signin {

// The sign-in shared by all of the maker's desktop apps of one OS user.
struct SharedRecord {
  std::uint8_t v = 1;
  std::string user_id;
  std::string refresh_token;
  std::int64_t updated_at = 0;  // ms since the Unix epoch

  bool operator==(const SharedRecord&) const = default;
};

// Milliseconds since the Unix epoch by the wall clock; 0 before the epoch.
std::int64_t now_ms();

// A record stamped now, or none when either value breaks the record's rules.
std::optional<SharedRecord> shared_record_new(std::string_view user_id,
                                              std::string_view refresh_token);

// Compact JSON with the keys in the order v, user_id, refresh_token, updated_at; empty when the
// record cannot be written (text that is not UTF-8).
std::string shared_record_to_json(const SharedRecord& record);

// Reads the stored form: an object (unknown keys ignored, a repeated key refused) or an array of
// three or four fields in order. Anything damaged or foreign is none.
std::optional<SharedRecord> parse_shared_record(std::string_view json);

// None when no entry is stored or it holds no valid record; the store's error text when the
// credential store fails.
std::expected<std::optional<SharedRecord>, std::string> read_shared_record(const Vault& vault);

}  // namespace signin

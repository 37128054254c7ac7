#include "signin/record.h"

#include <array>
#include <chrono>
#include <limits>
#include <nlohmann/json.hpp>
#include <vector>

#include "signin/text.h"

namespace signin {
namespace {

using nlohmann::json;

bool valid_user_id(std::string_view id) {
  if (id.empty() || id.size() > 64) return false;
  for (const char c : id) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

bool valid_refresh_token(std::string_view token) {
  if (token.size() < 16 || token.size() > 4096) return false;
  for (const char c : token) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '+' || c == '-' || c == '.' || c == '/' || c == '=' || c == '_' ||
                    c == '~';
    if (!ok) return false;
  }
  return true;
}

// Builds the document like the library's own parser, but refuses an object that repeats a key:
// the library would silently keep one of the two values.
class UniqueKeyDom final : public json::json_sax_t {
 public:
  json take() { return std::move(root_); }

  bool null() override { return add(nullptr); }
  bool boolean(bool value) override { return add(value); }
  bool number_integer(number_integer_t value) override { return add(value); }
  bool number_unsigned(number_unsigned_t value) override { return add(value); }
  bool number_float(number_float_t value, const string_t&) override { return add(value); }
  bool string(string_t& value) override { return add(std::move(value)); }
  bool binary(binary_t& value) override { return add(json::binary(std::move(value))); }
  bool start_object(std::size_t) override { return open(json::object()); }
  bool key(string_t& key) override {
    if (open_.back()->contains(key)) return false;
    key_ = std::move(key);
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(json::array()); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  json* place(json value) {
    if (open_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    json& parent = *open_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(value));
      return &parent.back();
    }
    return &(parent[key_] = std::move(value));
  }
  bool add(json value) {
    place(std::move(value));
    return true;
  }
  bool open(json container) {
    open_.push_back(place(std::move(container)));
    return true;
  }
  bool close() {
    open_.pop_back();
    return true;
  }

  json root_;
  std::vector<json*> open_;
  std::string key_;
};

std::optional<json> parse_unique_keys(std::string_view text) {
  if (starts_with_bom(text)) return std::nullopt;
  UniqueKeyDom dom;
  if (!json::sax_parse(text, &dom)) return std::nullopt;
  return dom.take();
}

std::optional<std::int64_t> as_i64(const json& value) {
  if (value.is_number_unsigned()) {
    const auto u = value.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return std::nullopt;
    }
    return static_cast<std::int64_t>(u);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return std::nullopt;
}

// Fields in record order, from either stored form; null when a field is missing.
std::optional<std::array<const json*, 4>> fields_of(const json& doc) {
  static constexpr const char* kKeys[] = {"v", "user_id", "refresh_token", "updated_at"};
  std::array<const json*, 4> fields{};
  if (doc.is_object()) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (const auto it = doc.find(kKeys[i]); it != doc.end()) fields[i] = &*it;
    }
    return fields;
  }
  if (doc.is_array() && (doc.size() == 3 || doc.size() == 4)) {
    for (std::size_t i = 0; i < doc.size(); ++i) fields[i] = &doc[i];
    return fields;
  }
  return std::nullopt;
}

}  // namespace

std::int64_t now_ms() {
  const auto since_epoch = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  return since_epoch.count() < 0 ? 0 : since_epoch.count();
}

std::optional<SharedRecord> shared_record_new(std::string_view user_id,
                                              std::string_view refresh_token) {
  if (!valid_user_id(user_id) || !valid_refresh_token(refresh_token)) return std::nullopt;
  return SharedRecord{1, std::string(user_id), std::string(refresh_token), now_ms()};
}

std::string shared_record_to_json(const SharedRecord& record) {
  nlohmann::ordered_json doc;
  doc["v"] = record.v;
  doc["user_id"] = record.user_id;
  doc["refresh_token"] = record.refresh_token;
  doc["updated_at"] = record.updated_at;
  try {
    return doc.dump();
  } catch (const json::exception&) {
    return {};
  }
}

std::optional<SharedRecord> parse_shared_record(std::string_view text) {
  const auto doc = parse_unique_keys(text);
  if (!doc) return std::nullopt;
  const auto fields = fields_of(*doc);
  if (!fields) return std::nullopt;
  const auto [v, user_id, refresh_token, updated_at] = *fields;
  if (!v || !user_id || !refresh_token) return std::nullopt;
  if (as_i64(*v) != 1) return std::nullopt;
  if (!user_id->is_string() || !refresh_token->is_string()) return std::nullopt;
  SharedRecord record{1, user_id->get<std::string>(), refresh_token->get<std::string>(), 0};
  if (updated_at) {
    const auto ms = as_i64(*updated_at);
    if (!ms) return std::nullopt;
    record.updated_at = *ms;
  }
  if (!valid_user_id(record.user_id) || !valid_refresh_token(record.refresh_token)) {
    return std::nullopt;
  }
  return record;
}

std::expected<std::optional<SharedRecord>, std::string> read_shared_record(const Vault& vault) {
  auto stored = vault_read(vault);
  if (!stored) return std::unexpected(std::move(stored.error()));
  const std::optional<std::string>& text = *stored;
  if (!text) return std::nullopt;
  return parse_shared_record(*text);
}

}  // namespace signin

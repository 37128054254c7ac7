// The credential store on Linux: one item of the Secret Service.

#include <libsecret/secret.h>
#include <pelmo/settings.h>

#include <string_view>

#include "signin/vault.h"

namespace signin {
namespace {

// A generic schema that matches by attributes only, so that every app of the maker finds the
// item whatever schema name it was stored under.
const SecretSchema* schema() {
  static const SecretSchema kSchema = {"org.freedesktop.Secret.Generic",
                                       SECRET_SCHEMA_DONT_MATCH_NAME,
                                       {
                                           {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                           {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                           {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       },
                                       0,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr};
  return &kSchema;
}

constexpr std::string_view kWrittenItemMissing = "the written entry is not in the credential store";

std::string take_error(GError* error) {
  std::string text = error && error->message ? error->message : "credential store failure";
  g_clear_error(&error);
  return text;
}

bool holds_written_text(SecretItem* item, const std::string& password) {
  // The name is a copy of ours to free.
  gchar* schema_name = secret_item_get_schema_name(item);
  const bool ours = schema_name && std::string_view(schema_name) == schema()->name;
  g_free(schema_name);
  if (!ours) return false;
  SecretValue* value = secret_item_get_secret(item);
  if (!value) return false;
  const char* text = secret_value_get_text(value);
  const bool same = text && password == text;
  secret_value_unref(value);
  return same;
}

// Reads and deletes find the entry by service and account whatever schema it carries, so an item
// that a sibling app or a tool stored under another schema, or none, would shadow the one just
// written: every item of the entry but that one goes.
std::expected<void, std::string> remove_all_but_written(const Vault& vault,
                                                        const std::string& password) {
  GHashTable* attributes = secret_attributes_build(schema(), "service", vault.service.c_str(),
                                                   "account", vault.account.c_str(), nullptr);
  GError* error = nullptr;
  GList* items = secret_service_search_sync(
      nullptr, schema(), attributes,
      static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK |
                                     SECRET_SEARCH_LOAD_SECRETS),
      nullptr, &error);
  g_hash_table_unref(attributes);
  if (error) return std::unexpected(take_error(error));

  SecretItem* written = nullptr;
  for (GList* at = items; at && !written; at = at->next) {
    if (holds_written_text(SECRET_ITEM(at->data), password)) written = SECRET_ITEM(at->data);
  }
  std::expected<void, std::string> result;
  if (!written) result = std::unexpected(std::string(kWrittenItemMissing));
  for (GList* at = items; at && result; at = at->next) {
    if (at->data == written) continue;
    if (!secret_item_delete_sync(SECRET_ITEM(at->data), nullptr, &error)) {
      result = std::unexpected(take_error(error));
    }
  }
  g_list_free_full(items, g_object_unref);
  return result;
}

}  // namespace

Vault vault_new() { return Vault{std::string(pelmo::settings::kVaultService), "shared"}; }

std::expected<std::optional<std::string>, std::string> vault_read(const Vault& vault) {
  GError* error = nullptr;
  gchar* password =
      secret_password_lookup_sync(schema(), nullptr, &error, "service", vault.service.c_str(),
                                  "account", vault.account.c_str(), nullptr);
  if (error) return std::unexpected(take_error(error));
  if (!password) return std::nullopt;
  std::string text = password;
  secret_password_free(password);
  return text;
}

std::expected<void, std::string> vault_write(const Vault& vault, std::string_view json) {
  const std::string password(json);
  const std::string label = vault.service + " (" + vault.account + ")";
  GError* error = nullptr;
  const gboolean stored = secret_password_store_sync(
      schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), password.c_str(), nullptr, &error,
      "service", vault.service.c_str(), "account", vault.account.c_str(), nullptr);
  if (!stored || error) return std::unexpected(take_error(error));
  return remove_all_but_written(vault, password);
}

std::expected<void, std::string> vault_delete(const Vault& vault) {
  GError* error = nullptr;
  // False without an error means that there was nothing to delete.
  secret_password_clear_sync(schema(), nullptr, &error, "service", vault.service.c_str(), "account",
                             vault.account.c_str(), nullptr);
  if (error) return std::unexpected(take_error(error));
  return {};
}

}  // namespace signin

// The credential store on Linux: one item of the Secret Service.

#include <libsecret/secret.h>
#include <pelmo/settings.h>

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

std::string take_error(GError* error) {
  std::string text = error && error->message ? error->message : "credential store failure";
  g_clear_error(&error);
  return text;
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
  return {};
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

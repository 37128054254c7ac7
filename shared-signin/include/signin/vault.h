#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace signin {

// Coordinates of the one credential-store entry that holds the shared record. Each OS has its
// own implementation of the functions below (vault_linux.cpp: the Secret Service).
struct Vault {
  std::string service;
  std::string account;
};

// The shared record's entry: the maker's service name, account "shared".
Vault vault_new();

// The entry's password, none when there is no entry, or the store's error text.
std::expected<std::optional<std::string>, std::string> vault_read(const Vault& vault);

std::expected<void, std::string> vault_write(const Vault& vault, std::string_view json);

// A missing entry counts as deleted.
std::expected<void, std::string> vault_delete(const Vault& vault);

}  // namespace signin

#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pelmo {

// The names under the user's software branch where the installer may have recorded its
// language, in the order they are tried: the publisher when set, then the identifier's second
// dot-separated segment when it has one.
std::vector<std::string> installer_language_candidates(std::optional<std::string_view> publisher,
                                                       std::string_view identifier);

// Arguments of the registry query tool for the "Installer Language" value of one candidate.
std::vector<std::string> installer_language_query(std::string_view candidate,
                                                  std::string_view product_folder);

// The language id in the query tool's output: its last token as an unsigned 32-bit decimal
// number, one leading "+" allowed.
std::optional<std::uint32_t> parse_installer_language(std::string_view output);

// "fa", "en" or "ar" for an installer language id of Persian, English or Arabic.
std::optional<std::string_view> boot_language_for(std::uint32_t language_id);

// Runs the system's registry query tool "reg" with `args` and returns what it printed on its
// standard output, or nothing when the tool cannot be started. Its exit code does not matter.
std::optional<std::string> run_registry_query(std::span<const std::string> args);

// The installer language handed to the page, from the configuration's publisher, identifier and
// product name (empty when not set).
std::optional<std::string> boot_language(std::optional<std::string_view> publisher,
                                         std::string_view identifier,
                                         std::string_view product_name);

}  // namespace pelmo

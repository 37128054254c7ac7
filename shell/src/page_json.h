#pragma once

// Reading the JSON text that a page's script sends through the bridge. Internal to shell.

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace shell::detail {

// Where a long text comes from: the string of an index, or nothing when there is none.
using LongTextFetch = std::function<std::optional<std::string>(std::uint64_t index)>;

// Long strings that a page's script sends beside the JSON text rather than inside it, so that
// neither side writes or scans them as JSON. In the text each stands as an object whose one
// member is named `marker` and holds the string's index.
struct LongTexts {
  std::string_view marker;
  LongTextFetch fetch;
};

// The parsed value, or a discarded one when the text is no JSON or names a long text that is not
// there. A lone surrogate escape in a string ("\ud800", which JSON.stringify writes for half of a
// pair) reads as U+FFFD.
nlohmann::json read_page_json(std::string_view text, const LongTexts* long_texts = nullptr);

// Compares without stopping at the first difference, so timing tells nothing about a secret.
bool same_secret(std::string_view given, std::string_view secret);

}  // namespace shell::detail

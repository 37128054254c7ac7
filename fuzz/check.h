#pragma once

// What every fuzz target shares: the input as text, and a property check that stops the run with
// a finding (libFuzzer saves the input that broke it).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <source_location>
#include <string_view>
#include <utility>

namespace pelmo::fuzz {

inline std::string_view text_of(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

inline void check(bool holds, const char* property,
                  std::source_location where = std::source_location::current()) {
  if (holds) return;
  std::fprintf(stderr, "property broken at %s:%u: %s\n", where.file_name(),
               static_cast<unsigned>(where.line()), property);
  std::abort();
}

// Splits the input at its first occurrence of `separator` (the rest is empty when there is none),
// so one input can feed a function of several texts.
inline std::pair<std::string_view, std::string_view> split_at(std::string_view text,
                                                              char separator) {
  const auto at = text.find(separator);
  if (at == std::string_view::npos) return {text, {}};
  return {text.substr(0, at), text.substr(at + 1)};
}

}  // namespace pelmo::fuzz

// The readers of command arguments over any JSON value a page can send.

#include <nlohmann/json.hpp>

#include "check.h"
#include "shell/args.h"
#include "signin/text.h"

using nlohmann::json;
using pelmo::fuzz::check;

namespace {

constexpr std::string_view kCommand = "pelmo_fuzz";

// A reader either gives the value the arguments hold, or the argument error, never anything else.
template <class T>
void read(const shell::Invoke& call, const std::string& key, bool (*holds)(const json&, const T&)) {
  const auto value = shell::arg<T>(call, key);
  if (!value) {
    const std::string head =
        "invalid args `" + key + "` for command `" + std::string(kCommand) + "`: ";
    check(value.error().starts_with(head), "an argument error names the key and the command");
    // The text reaches the page as a string: it must stay one.
    check(signin::is_utf8(value.error()), "an argument error is UTF-8");
    return;
  }
  const json& args = std::get<json>(call.body);
  const json* given = args.is_object() && args.contains(key) ? &args.at(key) : nullptr;
  check(holds(given ? *given : json(), *value), "a value read is the value sent");
}

template <class T>
bool same(const json& given, const T& value) {
  if constexpr (std::is_same_v<T, double>) {
    return given.is_number() && (given.get<double>() == value || value != value);
  } else {
    return given == json(value);
  }
}

template <class T>
bool same_or_absent(const json& given, const std::optional<T>& value) {
  return value ? same(given, *value) : given.is_null();
}

template <class T>
void read_both(const shell::Invoke& call, const std::string& key) {
  read<T>(call, key, same<T>);
  read<std::optional<T>>(call, key, same_or_absent<T>);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  json args = json::parse(pelmo::fuzz::text_of(data, size), nullptr, false);
  if (args.is_discarded()) return 0;
  shell::Invoke call{std::string(kCommand), args, std::nullopt, "main",
                     shell::Responder(std::string(kCommand), [](shell::Answer) {})};
  std::vector<std::string> keys = {"", "text", "missing"};
  if (args.is_object()) {
    for (const auto& item : args.items()) {
      if (keys.size() == 8) break;
      keys.push_back(item.key());
    }
  }
  for (const std::string& key : keys) {
    read_both<std::string>(call, key);
    read_both<bool>(call, key);
    read_both<double>(call, key);
    read_both<std::uint64_t>(call, key);
    read<std::vector<std::string>>(call, key, same<std::vector<std::string>>);
  }
  return 0;
}

/*
 * Turns a page's JSON arguments into typed C++ values for command handlers, or into an error text
 * that names the key, the command and the reason. A handler calls arg<T>, which finds the key in
 * the call's body and hands the value to the Reader for T. The Reader checks the JSON type and on
 * a mismatch builds its reason, mostly through invalid_type and found_text, and arg then puts
 * wrapped around it. Nothing here throws for a wrong type, because a type test comes before the
 * conversion. calling_window serves handlers that need the window the call came from.
 */
#include "shell/args.h"

#include <charconv>
#include <cstdio>
#include <vector>

#include "shell/text.h"
#include "shell/window.h"

namespace shell {
namespace {

constexpr std::string_view kNotAWebviewWindow = "current webview is not a WebviewWindow";

// Floats in messages are written the shortest way that reads back, never in exponent form,
// and always with a fractional part: 1.0 stays "1.0".
std::string float_text(double value) {
  // Fixed notation gets long at both ends of the range: the largest double has 309 digits and the
  // smallest ones need more than 320 decimals. 400 characters hold both, with sign and point.
  char buffer[400];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  std::string text(buffer, ec == std::errc() ? end : buffer);
  // to_chars writes 1.0 as "1", which would read like an integer in the message, so ".0" is added;
  // 2.5 already has its point and stays as it is.
  if (text.find('.') == std::string::npos) text += ".0";
  return text;
}

// Describes a value for an error message. Scalars show their content, such as "integer `-5`",
// while containers are named by kind alone, so a large argument does not swell the message.
std::string found_text(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null:
      return "null";
    case nlohmann::json::value_t::boolean:
      return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case nlohmann::json::value_t::number_integer:
      return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case nlohmann::json::value_t::number_unsigned:
      return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case nlohmann::json::value_t::number_float:
      return "floating point `" + float_text(value.get<double>()) + "`";
    case nlohmann::json::value_t::string:
      return "string " + quoted_form(value.get<std::string>());
    case nlohmann::json::value_t::array:
    case nlohmann::json::value_t::binary:
      return "sequence";
    case nlohmann::json::value_t::object:
    case nlohmann::json::value_t::discarded:
      break;
  }
  return "map";
}

// With the number 3 where a string is wanted, the result is "invalid type: integer `3`, expected a
// string".
std::string invalid_type(const nlohmann::json& value, std::string_view wanted) {
  return "invalid type: " + found_text(value) + ", expected " + std::string(wanted);
}

// Declared without a body on purpose of type checking: arg<T> for a T that has no specialization
// below does not compile.
template <class T>
struct Reader;

template <>
struct Reader<std::string> {
  static std::expected<std::string, std::string> read(const nlohmann::json& value) {
    if (!value.is_string()) return std::unexpected(invalid_type(value, "a string"));
    return value.get<std::string>();
  }
};

template <>
struct Reader<std::string_view> {
  static std::expected<std::string_view, std::string> read(const nlohmann::json& value) {
    if (!value.is_string()) return std::unexpected(invalid_type(value, "a string"));
    // The view points into the string held by the JSON value, so it is valid only while the call's
    // body lives and is not changed. Reader<std::string> gives a copy for longer use.
    return value.get_ref<const std::string&>();
  }
};

template <>
struct Reader<bool> {
  static std::expected<bool, std::string> read(const nlohmann::json& value) {
    if (!value.is_boolean()) return std::unexpected(invalid_type(value, "a boolean"));
    return value.get<bool>();
  }
};

template <>
struct Reader<double> {
  static std::expected<double, std::string> read(const nlohmann::json& value) {
    // Integers pass too: a page that sends 3 gives 3.0, since JSON text from a script does not
    // keep the two apart.
    if (!value.is_number()) return std::unexpected(invalid_type(value, "f64"));
    return value.get<double>();
  }
};

template <>
struct Reader<std::uint64_t> {
  static std::expected<std::uint64_t, std::string> read(const nlohmann::json& value) {
    // This test must come first: is_number_integer is also true for unsigned values, and reading
    // one above the int64 maximum as signed would turn it negative.
    if (value.is_number_unsigned()) return value.get<std::uint64_t>();
    if (value.is_number_integer()) {
      // A signed value can still be in range, for instance when the JSON was built in C++ from an
      // int. A negative one has the right type but a wrong value, hence the different wording.
      const auto signed_value = value.get<std::int64_t>();
      if (signed_value < 0) {
        return std::unexpected("invalid value: integer `" + std::to_string(signed_value) +
                               "`, expected u64");
      }
      return static_cast<std::uint64_t>(signed_value);
    }
    // Floats end up here even when whole: 1.0 is refused as "floating point `1.0`".
    return std::unexpected(invalid_type(value, "u64"));
  }
};

template <>
struct Reader<std::vector<std::string>> {
  static std::expected<std::vector<std::string>, std::string> read(const nlohmann::json& value) {
    std::vector<std::string> items;
    // A value that is not an array is replaced by an empty one, so the loop does nothing and the
    // test below reports the error.
    for (const auto& item : value.is_array() ? value : nlohmann::json::array()) {
      if (!item.is_string()) break;
      items.push_back(item.get<std::string>());
    }
    // The loop stops at the first item that is not a string, which leaves the counts unequal:
    // ["a", 1, "b"] gives one item against three. An empty array passes as an empty vector.
    if (!value.is_array() || items.size() != value.size()) {
      return std::unexpected("expected a sequence of strings");
    }
    return items;
  }
};

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

std::string wrapped(std::string_view key, const std::string& command, const std::string& reason) {
  return "invalid args `" + std::string(key) + "` for command `" + command + "`: " + reason;
}

}  // namespace

template <class T>
std::expected<T, std::string> arg(const Invoke& call, std::string_view key) {
  const auto* args = std::get_if<nlohmann::json>(&call.body);
  // A raw bytes payload has no keys, so even an optional argument is an error here rather than
  // absent.
  if (args == nullptr) {
    return std::unexpected(wrapped(key, call.command,
                                   "command " + call.command + " expected a value for key " +
                                       std::string(key) +
                                       " but the IPC call used a bytes payload"));
  }
  // Arguments that are not an object leave this null and count as having no keys.
  const nlohmann::json* value = nullptr;
  if (args->is_object()) {
    auto found = args->find(key);
    if (found != args->end()) value = &*found;
  }

  if constexpr (IsOptional<T>::value) {
    // A missing key and an explicit null both mean "not given". A value of the wrong type is still
    // an error, not an empty optional.
    if (value == nullptr || value->is_null()) return T(std::nullopt);
    auto read = Reader<typename T::value_type>::read(*value);
    if (!read) return std::unexpected(wrapped(key, call.command, read.error()));
    return T(std::move(*read));
  } else {
    if (value == nullptr) {
      return std::unexpected(
          wrapped(key, call.command,
                  "command " + call.command + " missing required key " + std::string(key)));
    }
    // A null for a required argument gets this far and fails in the Reader as "invalid type:
    // null".
    auto read = Reader<T>::read(*value);
    if (!read) return std::unexpected(wrapped(key, call.command, read.error()));
    return std::move(*read);
  }
}

// The template's body is in this source file, so other files can link only against the types
// instantiated here. A new type needs a Reader above and a line in this list.
template std::expected<std::string, std::string> arg<std::string>(const Invoke&, std::string_view);
template std::expected<std::string_view, std::string> arg<std::string_view>(const Invoke&,
                                                                            std::string_view);
template std::expected<bool, std::string> arg<bool>(const Invoke&, std::string_view);
template std::expected<double, std::string> arg<double>(const Invoke&, std::string_view);
template std::expected<std::uint64_t, std::string> arg<std::uint64_t>(const Invoke&,
                                                                      std::string_view);
template std::expected<std::vector<std::string>, std::string> arg<std::vector<std::string>>(
    const Invoke&, std::string_view);
template std::expected<std::optional<std::string>, std::string> arg<std::optional<std::string>>(
    const Invoke&, std::string_view);
template std::expected<std::optional<bool>, std::string> arg<std::optional<bool>>(const Invoke&,
                                                                                  std::string_view);
template std::expected<std::optional<double>, std::string> arg<std::optional<double>>(
    const Invoke&, std::string_view);
template std::expected<std::optional<std::uint64_t>, std::string> arg<std::optional<std::uint64_t>>(
    const Invoke&, std::string_view);

std::expected<WebviewWindow, std::string> calling_window(const Invoke& call) {
  if (!call.window) return std::unexpected(std::string(kNotAWebviewWindow));
  return *call.window;
}

}  // namespace shell

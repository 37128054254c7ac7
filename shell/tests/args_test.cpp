#include "shell/args.h"

#include <gtest/gtest.h>

namespace shell {
namespace {

Invoke call_with(nlohmann::json args) {
  return Invoke{"cmd", std::move(args), std::nullopt, "main", Responder("cmd", [](Answer) {})};
}

template <class T>
std::string error_of(const nlohmann::json& value) {
  auto read = arg<T>(call_with({{"k", value}}), "k");
  return read ? std::string("(read)") : read.error();
}

struct TypeErrorCase {
  nlohmann::json value;
  const char* wanted;  // "string", "bool", "u64", "f64"
  const char* reason;
};

class ArgTypeError : public testing::TestWithParam<TypeErrorCase> {};

TEST_P(ArgTypeError, WordsTheFoundAndWantedTypes) {
  const TypeErrorCase& c = GetParam();
  const std::string wanted = c.wanted;
  std::string error;
  if (wanted == "string") {
    error = error_of<std::string>(c.value);
    EXPECT_EQ(error_of<std::string_view>(c.value), error);
  }
  if (wanted == "bool") error = error_of<bool>(c.value);
  if (wanted == "u64") error = error_of<std::uint64_t>(c.value);
  if (wanted == "f64") error = error_of<double>(c.value);
  EXPECT_EQ(error, std::string("invalid args `k` for command `cmd`: ") + c.reason);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ArgTypeError,
    testing::Values(
        TypeErrorCase{nullptr, "string", "invalid type: null, expected a string"},
        TypeErrorCase{true, "string", "invalid type: boolean `true`, expected a string"},
        TypeErrorCase{false, "u64", "invalid type: boolean `false`, expected u64"},
        TypeErrorCase{5, "string", "invalid type: integer `5`, expected a string"},
        TypeErrorCase{-5, "bool", "invalid type: integer `-5`, expected a boolean"},
        TypeErrorCase{1.5, "string", "invalid type: floating point `1.5`, expected a string"},
        TypeErrorCase{1.0, "u64", "invalid type: floating point `1.0`, expected u64"},
        TypeErrorCase{1.5, "u64", "invalid type: floating point `1.5`, expected u64"},
        TypeErrorCase{
            1e21, "bool",
            "invalid type: floating point `1000000000000000000000.0`, expected a boolean"},
        TypeErrorCase{"abc", "u64", "invalid type: string \"abc\", expected u64"},
        TypeErrorCase{"a\"b\\c\n", "f64", "invalid type: string \"a\\\"b\\\\c\\n\", expected f64"},
        TypeErrorCase{"5", "bool", "invalid type: string \"5\", expected a boolean"},
        TypeErrorCase{nlohmann::json::array({1}), "string",
                      "invalid type: sequence, expected a string"},
        TypeErrorCase{nlohmann::json::object(), "f64", "invalid type: map, expected f64"},
        TypeErrorCase{-5, "u64", "invalid value: integer `-5`, expected u64"}));

TEST(Arg, ReadsEachTypeAndConvertsNumbersToF64) {
  const Invoke call = call_with({{"s", "text"},
                                 {"b", true},
                                 {"u", 18446744073709551615u},
                                 {"i", 7},
                                 {"f", 1000.5},
                                 {"neg", -5}});
  EXPECT_EQ(arg<std::string>(call, "s"), "text");
  // The view reads the call's own text, not a copy of it.
  const auto& kept = std::get<nlohmann::json>(call.body).at("s").get_ref<const std::string&>();
  EXPECT_EQ(arg<std::string_view>(call, "s")->data(), kept.data());
  EXPECT_EQ(arg<bool>(call, "b"), true);
  EXPECT_EQ(arg<std::uint64_t>(call, "u"), 18446744073709551615u);
  EXPECT_EQ(arg<std::uint64_t>(call, "i"), 7u);
  EXPECT_EQ(arg<double>(call, "i"), 7.0);
  EXPECT_EQ(arg<double>(call, "f"), 1000.5);
  EXPECT_EQ(arg<double>(call, "neg"), -5.0);
}

TEST(Arg, MissingRequiredKey) {
  const Invoke call{"tts_speak", nlohmann::json::object(), std::nullopt, "main",
                    Responder("tts_speak", [](Answer) {})};
  EXPECT_EQ(arg<std::string>(call, "text").error(),
            "invalid args `text` for command `tts_speak`: command tts_speak missing required key "
            "text");
}

TEST(Arg, BytesPayload) {
  const Invoke call{"pelmo_update_chunk", RawBytes{1, 2}, std::nullopt, "main",
                    Responder("pelmo_update_chunk", [](Answer) {})};
  const std::string expected =
      "invalid args `data` for command `pelmo_update_chunk`: command pelmo_update_chunk expected "
      "a value for key data but the IPC call used a bytes payload";
  EXPECT_EQ(arg<std::string>(call, "data").error(), expected);
  EXPECT_EQ(arg<std::string_view>(call, "data").error(), expected);
  EXPECT_EQ(arg<std::optional<std::string>>(call, "data").error(), expected);
}

TEST(Arg, OptionalMissingOrNullIsAbsentOtherwiseTyped) {
  const Invoke call = call_with({{"null", nullptr}, {"rate", 2}, {"lang", 5}});
  EXPECT_EQ(arg<std::optional<std::string>>(call, "absent"), std::nullopt);
  EXPECT_EQ(arg<std::optional<double>>(call, "null"), std::nullopt);
  EXPECT_EQ(arg<std::optional<double>>(call, "rate"), 2.0);
  EXPECT_EQ(arg<std::optional<std::string>>(call, "lang").error(),
            "invalid args `lang` for command `cmd`: invalid type: integer `5`, expected a string");
}

TEST(CallingWindow, NotAWebviewWindow) {
  EXPECT_EQ(calling_window(call_with(nlohmann::json::object())).error(),
            "current webview is not a WebviewWindow");
}

}  // namespace
}  // namespace shell

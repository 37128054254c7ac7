#include "page_json.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using nlohmann::json;
using shell::detail::read_page_json;

// Equal down to the kind of number: the argument readers tell a signed from an unsigned integer.
bool same(const json& a, const json& b) {
  if (a.type() != b.type()) return false;
  if (a.is_discarded()) return true;
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (!same(a[i], b[i])) return false;
    }
    return true;
  }
  if (a.is_object()) {
    if (a.size() != b.size()) return false;
    for (auto it = a.begin(); it != a.end(); ++it) {
      auto other = b.find(it.key());
      if (other == b.end() || !same(*it, *other)) return false;
    }
    return true;
  }
  if (a.is_number_float()) {
    return std::bit_cast<std::uint64_t>(a.get<double>()) ==
           std::bit_cast<std::uint64_t>(b.get<double>());
  }
  return a == b;
}

// Whatever the page sends reads exactly as nlohmann's own parser reads it; a lone surrogate
// escape, which that parser refuses, reads as U+FFFD.
TEST(PageJson, ReadsAsTheJsonLibraryDoes) {
  const std::string r = "\xEF\xBF\xBD";
  const json no = json(json::value_t::discarded);
  const struct {
    std::string text;
    json value;
  } cases[] = {
      {R"({"key":"k","cmd":"echo","args":{"text":"ping"}})",
       {{"key", "k"}, {"cmd", "echo"}, {"args", {{"text", "ping"}}}}},
      {" \t\r\n[ ] ", json::array()},
      {"{ }", json::object()},
      {R"([true,false,null,"",{"a":[[]]}])",
       json::array({true, false, nullptr, "", {{"a", json::array({json::array()})}}})},
      // Numbers keep the library's kinds: unsigned, signed, and floats for what does not fit.
      {"[0,-0,5,-5,18446744073709551615,18446744073709551616,-9223372036854775808,"
       "-9223372036854775809,1.5,-2e3,1E-400,4.9e-324]",
       json::array({std::uint64_t{0}, std::int64_t{0}, std::uint64_t{5}, std::int64_t{-5},
                    std::uint64_t{18446744073709551615U}, 18446744073709551616.0,
                    std::numeric_limits<std::int64_t>::min(), -9223372036854775809.0, 1.5, -2e3,
                    0.0, 4.9e-324})},
      {"1e400", no},
      {"[01]", no},
      {"[1.]", no},
      {"[.5]", no},
      {"[1e]", no},
      {"[-]", no},
      {"[+1]", no},
      // The last of duplicate keys holds.
      {R"({"a":1,"a":{"b":2}})", {{"a", {{"b", 2U}}}}},
      {R"({"a":{"b":2},"a":3})", {{"a", 3U}}},
      // Escapes, surrogate pairs and lone halves.
      {R"(["\"\\\/\b\f\n\r\t\u0041\u00e9\u20ac\ud83d\ude00\u0000"])",
       json::array({std::string("\"\\/\b\f\n\r\tA\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\0", 19)})},
      {R"(["\ud800","\udc00x","\ud800\ud800","\ud800\u0041","\ud800\u12"])", no},
      {R"(["\ud800","\udc00x","\ud800\ud800","\ud800\u0041"])",
       json::array({r, r + "x", r + r, r + "A"})},
      {R"(["\x"])", no},
      {R"(["\u12g4"])", no},
      {R"(["\)", no},
      // UTF-8 as RFC 3629 has it; nothing else.
      {"[\"\xC3\xA9\xE0\xA0\x80\xED\x9F\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF\x7F\"]",
       json::array({"\xC3\xA9\xE0\xA0\x80\xED\x9F\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF\x7F"})},
      {"[\"\xC0\xAF\"]", no},
      {"[\"\xE0\x9F\xBF\"]", no},
      {"[\"\xED\xA0\x80\"]", no},
      {"[\"\xF4\x90\x80\x80\"]", no},
      {"[\"\xF5\x80\x80\x80\"]", no},
      {"[\"\xC3\"]", no},
      {"[\"a\tb\"]", no},
      {"[\"open", no},
      {"[\xC3\xA9]", no},
      // A byte order mark may lead; a NUL between tokens ends the text.
      {"\xEF\xBB\xBF[1]", json::array({1U})},
      {"\xEF\xBB[1]", no},
      {" [1]\xEF\xBB\xBF", no},
      {std::string("[1]\0junk", 8), json::array({1U})},
      {std::string("[1,\0]", 5), no},
      {std::string("[\"a\0\"]", 6), no},
      {std::string("\0", 1), no},
      // Structure.
      {"", no},
      {"   ", no},
      {"[1 2]", no},
      {"[1,]", no},
      {R"({"a":1,})", no},
      {R"({"a" 1})", no},
      {"{1:2}", no},
      {"[1]]", no},
      {"{]", no},
      {"[}", no},
      {"[1] [2]", no},
      {"tru", no},
      {"nulls", no},
      {"[True]", no},
      {R"("top")", "top"},
      {"42", 42U},
  };
  for (const auto& c : cases) {
    const json read = read_page_json(c.text);
    EXPECT_TRUE(same(read, c.value)) << c.text << " read as " << read.dump();
    // Without a lone half the library is the measure of the reading.
    if (c.text.find("\\ud8") == std::string::npos && c.text.find("\\udc") == std::string::npos) {
      EXPECT_TRUE(same(read, json::parse(c.text, nullptr, false))) << c.text;
    }
  }
}

// Long strings go eight bytes at a time: every kind of byte that ends a plain run is found at
// every place within a word.
TEST(PageJson, LongStringsAndDeepNesting) {
  for (const std::string stop : {"\"", "\\n", "\x01", "\xC3\xA9", "\x7F"}) {
    for (std::size_t at = 0; at < 24; ++at) {
      std::string text(40, 'a');
      text.insert(at, stop);
      const json read = read_page_json("[\"" + text + "\"]");
      EXPECT_TRUE(same(read, json::parse("[\"" + text + "\"]", nullptr, false)))
          << "at " << at << ": " << read.dump();
    }
  }
  const std::string big(3 << 20, 'Q');
  EXPECT_EQ(read_page_json(R"({"data":")" + big + R"("})")["data"], big);

  // Nesting far deeper than any thread's stack would take on recursion.
  constexpr std::size_t kDepth = 200'000;
  const json deep = read_page_json(std::string(kDepth, '[') + std::string(kDepth, ']'));
  ASSERT_TRUE(deep.is_array());
  EXPECT_TRUE(
      read_page_json(std::string(kDepth, '[') + std::string(kDepth - 1, ']')).is_discarded());
}

// Long strings sent beside the text: each object that stands for one, and only such an object,
// reads as the string; a marker that names no string makes the message unreadable.
TEST(PageJson, LongTextsTakeThePlaceOfTheirMarkers) {
  constexpr std::string_view kMarker = "k3Y0123456789abcdefg";
  const std::vector<std::string> texts = {std::string(70000, 'a'), std::string("nul \0 kept", 10)};
  std::vector<std::uint64_t> asked;
  const shell::detail::LongTexts long_texts{kMarker,
                                            [&](std::uint64_t index) -> std::optional<std::string> {
                                              asked.push_back(index);
                                              if (index >= texts.size()) return std::nullopt;
                                              return texts[index];
                                            }};
  const auto m = [&](std::string_view index) {
    return "{\"" + std::string(kMarker) + "\":" + std::string(index) + "}";
  };
  const json no = json(json::value_t::discarded);
  const struct {
    std::string text;
    json value;
  } cases[] = {
      {m("0"), texts[0]},
      {"[" + m("1") + ",{\"deep\":[" + m("0") + "]},\"short\"]",
       json::array({texts[1], {{"deep", json::array({texts[0]})}}, "short"})},
      // Not markers: another name, a second member, a marker's name one letter short.
      {R"({"k3Y0123456789abcdefh":0})", {{"k3Y0123456789abcdefh", std::uint64_t{0}}}},
      {"{\"" + std::string(kMarker) + "\":0,\"b\":1}",
       {{std::string(kMarker), std::uint64_t{0}}, {"b", std::uint64_t{1}}}},
      {R"({"k3Y0123456789abcdef":0})", {{"k3Y0123456789abcdef", std::uint64_t{0}}}},
      // A marker naming no text, or not by an index.
      {m("2"), no},
      {m("-1"), no},
      {m("0.5"), no},
      {m("\"0\""), no},
      {"[" + m("0") + "," + m("9") + "]", no},
  };
  for (const auto& c : cases) {
    const json read = read_page_json(c.text, &long_texts);
    EXPECT_TRUE(same(read, c.value))
        << c.text.substr(0, 80) << " read as " << read.dump().substr(0, 80);
  }
  // Without long texts a marker is an object like any other, and nothing is asked for.
  asked.clear();
  EXPECT_TRUE(same(read_page_json(m("0")), json{{std::string(kMarker), std::uint64_t{0}}}));
  EXPECT_TRUE(asked.empty());
}

}  // namespace

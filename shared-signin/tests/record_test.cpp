/*
 * Checks which user ids and tokens make a shared record, the exact JSON such a record is written
 * as, and which JSON is read back. Writing has one fixed form, while reading also takes other key
 * orders, unknown keys, blanks around the value and an array of the fields. The same limits on id
 * and token hold when a record is made and when it is read. The tests work on values in memory and
 * share nothing but one constant token.
 */
#include <gtest/gtest.h>
#include <signin/record.h>

namespace signin {
namespace {

// Sixteen characters, the shortest token allowed. Rows about other fields use it, so that they can
// fail only for the field they change.
const std::string kToken16 = "abcdefghijklmnop";

TEST(SharedRecord, NewChecksUserIdAndToken) {
  struct Case {
    std::string user_id;
    std::string token;
    bool valid;
  };
  const std::string all_id_chars = "AZaz09_-";
  // The closing AZaz brings the length to 17; the first 13 characters alone would be refused as
  // too short.
  const std::string all_token_chars = "AZaz09+-./=_~AZaz";
  // A user id has 1 to 64 characters and a token 16 to 4096, and both limits are tried from either
  // side. The dot is allowed in a token but not in a user id, and letters outside ASCII are
  // refused.
  const Case cases[] = {
      {"u", kToken16, true},
      {all_id_chars, all_token_chars, true},
      {std::string(64, 'a'), kToken16, true},
      {std::string(65, 'a'), kToken16, false},
      {"", kToken16, false},
      {"user.1", kToken16, false},
      {"user 1", kToken16, false},
      {"us\xC3\xA9r", kToken16, false},
      {"u", std::string(15, 'a'), false},
      {"u", std::string(4096, 'a'), true},
      {"u", std::string(4097, 'a'), false},
      {"u", "abcdefgh ijklmnop", false},
      {"u", "abcdefghijklmnop\"", false},
      {"u", "abcdefghijklmnop\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.user_id + " / " + c.token);
    // The clock is read before and after the call, and the record's time must lie between the two.
    // Equal values pass, as all three readings may fall in the same millisecond.
    const auto before = now_ms();
    const auto record = shared_record_new(c.user_id, c.token);
    ASSERT_EQ(record.has_value(), c.valid);
    if (record) {
      EXPECT_EQ(record->v, 1);
      EXPECT_EQ(record->user_id, c.user_id);
      EXPECT_EQ(record->refresh_token, c.token);
      EXPECT_GE(record->updated_at, before);
      EXPECT_LE(record->updated_at, now_ms());
    }
  }
}

TEST(SharedRecord, JsonIsCompactWithKeysInFieldOrder) {
  // Filled in directly, without the checks of shared_record_new, so the time can be a fixed
  // number. The text is compared exactly: the keys keep the order of the fields, where a default
  // nlohmann::json object would sort them and put refresh_token first.
  const SharedRecord record{1, "user_7-x", "tok+/=.~_-ABCDEFGH", 1700000000123};
  EXPECT_EQ(shared_record_to_json(record),
            R"({"v":1,"user_id":"user_7-x","refresh_token":"tok+/=.~_-ABCDEFGH",)"
            R"("updated_at":1700000000123})");
  // Written as is, a field that is not UTF-8 cannot become JSON.
  EXPECT_EQ(shared_record_to_json({1, "\xFF", kToken16, 0}), "");
}

TEST(SharedRecord, JsonRoundTrip) {
  const auto record = shared_record_new("someone", kToken16 + "/x=");
  ASSERT_TRUE(record);
  // The comparison covers the time stamp too, so it must survive the trip unchanged.
  EXPECT_EQ(parse_shared_record(shared_record_to_json(*record)), record);
}

TEST(SharedRecord, ReadingRules) {
  struct Case {
    std::string json;
    std::optional<SharedRecord> expected;
  };
  // The time may be left out and then reads as 0; a negative time is kept as it is.
  const SharedRecord full{1, "u1", kToken16, 42};
  const SharedRecord no_time{1, "u1", kToken16, 0};
  // The token with its JSON quotes, ready to be joined into the rows.
  const std::string t = "\"" + kToken16 + "\"";
  // The version must be the integer 1. 257 would become 1 if cut down to 8 bits, so the range has
  // to be checked first. 9223372036854775808 is one more than a signed 64-bit integer holds. The
  // array form needs three or four items. Repeated keys must be caught during parsing, inside
  // unknown keys too, because a finished object keeps one value for each key.
  const Case cases[] = {
      {R"({"v":1,"user_id":"u1","refresh_token":)" + t + R"(,"updated_at":42})", full},
      {R"({"updated_at":42,"refresh_token":)" + t + R"(,"user_id":"u1","v":1})", full},
      {R"({"v":1,"user_id":"u1","refresh_token":)" + t + "}", no_time},
      {R"( {"v":1,"user_id":"u1","refresh_token":)" + t + ",\"updated_at\":42}\n", full},
      {R"({"v":1,"user_id":"u1","refresh_token":)" + t + R"(,"updated_at":42,"extra":{"a":[1]}})",
       full},
      {R"({"v":1,"user_id":"u1","refresh_token":)" + t + R"(,"updated_at":-5})",
       SharedRecord{1, "u1", kToken16, -5}},
      {"[1,\"u1\"," + t + ",42]", full},
      {"[1,\"u1\"," + t + "]", no_time},
      // A repeated key is refused, even when both values agree.
      {R"({"v":1,"user_id":"u1","user_id":"u1","refresh_token":)" + t + "}", std::nullopt},
      {R"({"v":1,"user_id":"u1","refresh_token":)" + t + R"(,"x":{"a":1,"a":2}})", std::nullopt},
      // Characters after the value.
      {R"({"v":1,"user_id":"u1","refresh_token":)" + t + "}x", std::nullopt},
      {R"({"v":1,"user_id":"u1","refresh_token":)" + t + "}{}", std::nullopt},
      {"\xEF\xBB\xBF{\"v\":1,\"user_id\":\"u1\",\"refresh_token\":" + t + "}", std::nullopt},
      // Missing or mistyped fields.
      {R"({"user_id":"u1","refresh_token":)" + t + "}", std::nullopt},
      {R"({"v":1,"refresh_token":)" + t + "}", std::nullopt},
      {R"({"v":1,"user_id":"u1"})", std::nullopt},
      {R"({"v":2,"user_id":"u1","refresh_token":)" + t + "}", std::nullopt},
      {R"({"v":257,"user_id":"u1","refresh_token":)" + t + "}", std::nullopt},
      {R"({"v":1.0,"user_id":"u1","refresh_token":)" + t + "}", std::nullopt},
      {R"({"v":"1","user_id":"u1","refresh_token":)" + t + "}", std::nullopt},
      {R"({"v":1,"user_id":7,"refresh_token":)" + t + "}", std::nullopt},
      {R"({"v":1,"user_id":"u1","refresh_token":)" + t + R"(,"updated_at":"42"})", std::nullopt},
      {R"({"v":1,"user_id":"u1","refresh_token":)" + t + R"(,"updated_at":null})", std::nullopt},
      {R"({"v":1,"user_id":"u1","refresh_token":)" + t + R"(,"updated_at":1.5})", std::nullopt},
      {R"({"v":1,"user_id":"u1","refresh_token":)" + t + R"(,"updated_at":9223372036854775808})",
       std::nullopt},
      // Values that break the record's rules.
      {R"({"v":1,"user_id":")" + std::string(65, 'a') + R"(","refresh_token":)" + t + "}",
       std::nullopt},
      {R"({"v":1,"user_id":"u1","refresh_token":"abcdefghijklmno"})", std::nullopt},
      {R"({"v":1,"user_id":"u1","refresh_token":")" + std::string(4097, 'a') + "\"}", std::nullopt},
      {R"({"v":1,"user_id":"u1","refresh_token":"abcdefgh ijklmnop"})", std::nullopt},
      // Other shapes.
      {"[1,\"u1\"]", std::nullopt},
      {"[1,\"u1\"," + t + ",42,0]", std::nullopt},
      {"\"u1\"", std::nullopt},
      {"", std::nullopt},
      {"not json", std::nullopt},
  };
  for (const auto& c : cases) {
    // Some rows hold thousands of characters; the cut keeps failure messages readable.
    SCOPED_TRACE(c.json.substr(0, 120));
    EXPECT_EQ(parse_shared_record(c.json), c.expected);
  }
}

}  // namespace
}  // namespace signin

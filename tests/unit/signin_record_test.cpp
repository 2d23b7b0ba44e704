// The shared record: its rules, its JSON form, the strict reader of stored
// texts, and the secret-store identifiers.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "shared-signin/src/dir.h"
#include "shared-signin/src/record.h"
#include "shared-signin/src/vault.h"
#include "src/signin/service.h"

namespace {

using shared_signin::SharedRecord;

// Exactly 16 characters, the shortest token the rules accept. Rows that append one bad character
// to it are long enough, so only that character can be the cause of a refusal.
const std::string kToken16 = "abcdefghijklmnop";

// Each refused row breaks a single rule, so a failure points at that rule. The limits are tested
// from both sides: a user id of 64 characters passes and 65 fails, a token of 4096 passes and 4097
// fails, and 15 fails where the 16 of kToken16 pass.
TEST(SharedRecordRules, DecideWhatMakeAccepts) {
  struct Case {
    std::string user_id, token;
    bool accepted;
  };
  const Case cases[] = {
      {"u", kToken16, true},
      {"User_1-x", kToken16, true},
      {std::string(64, 'a'), kToken16, true},
      {std::string(65, 'a'), kToken16, false},
      {"", kToken16, false},
      {"user 1", kToken16, false},
      {"us\xc3\xa9r", kToken16, false},  // a non-ASCII letter
      {"user.1", kToken16, false},
      {"u", std::string(15, 'a'), false},
      {"u", std::string(4096, 'a'), true},
      {"u", std::string(4097, 'a'), false},
      {"u", "Ab0+-./=_~Ab0+-./=_~", true},
      {"u", kToken16 + "%", false},
      {"u", kToken16 + " ", false},
      {"u", kToken16 + "\n", false},
      {"u", kToken16 + "\"", false},
  };
  for (const auto& c : cases) {
    // Cut to 40 characters, since the longest token here would put 4097 of them into a failure
    // message.
    SCOPED_TRACE("user_id '" + c.user_id + "' token '" + c.token.substr(0, 40) + "'");
    // make() takes the time itself, so no exact value can be expected. The two clock readings
    // enclose it, and equal values are allowed because all of this can happen within one
    // millisecond.
    const std::int64_t before = shared_signin::now_ms();
    auto record = SharedRecord::make(c.user_id, c.token);
    const std::int64_t after = shared_signin::now_ms();
    // Ends the test on a mismatch. Past this point a missing record can only be an expected
    // refusal, which has no fields to compare.
    ASSERT_EQ(record.has_value(), c.accepted);
    if (!record) continue;
    EXPECT_EQ(record->v(), 1);
    EXPECT_EQ(record->user_id(), c.user_id);
    EXPECT_EQ(record->refresh_token(), c.token);
    EXPECT_GE(record->updated_at(), before);
    EXPECT_LE(record->updated_at(), after);
  }
}

// Tries every byte value against the allowed set. The empty text has no bad character: its length
// is a separate rule, which make() applies.
TEST(SharedRecordRules, BadTokenCharacters) {
  EXPECT_FALSE(shared_signin::token_has_bad_char(""));
  EXPECT_FALSE(shared_signin::token_has_bad_char(
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+-./=_~"));
  // An int, because a counter of one unsigned byte would wrap from 255 to 0 and never end the
  // loop.
  for (int c = 0; c < 256; ++c) {
    // Value 0 comes out as not allowed: the string_view ends before the literal's terminating
    // null, so find() does not match it.
    const bool allowed =
        std::isalnum(c) != 0 || std::string_view("+-./=_~").find(char(c)) != std::string_view::npos;
    if (c >= 0x80) {
      // Bytes from 0x80 up are expected to be bad without asking isalnum, whose answer for them
      // depends on the locale.
      EXPECT_TRUE(shared_signin::token_has_bad_char(std::string(1, char(c)))) << c;
    } else {
      // The character under test comes last, after two good ones, so a check that looked only at
      // the start of the text would fail here.
      EXPECT_EQ(shared_signin::token_has_bad_char(std::string("ab") + char(c)), !allowed) << c;
    }
  }
}

// The input has its members in another order, with two unknown ones among them. Reading drops
// those, and the "v" nested inside "extra" neither counts as a second version nor replaces the
// outer one. Writing then gives the fixed order without white space, and the negative time is kept
// as it is.
TEST(SharedRecordJson, IsCompactWithTheFourMembersInOrder) {
  auto read = SharedRecord::from_json(
      R"({"extra":[1,{"v":2}],"updated_at":-12,"refresh_token":"abcdefghijklmnop","user_id":"u-1","v":1,"z":null})");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->to_json(),
            R"({"v":1,"user_id":"u-1","refresh_token":"abcdefghijklmnop","updated_at":-12})");

  // The token holds all the allowed punctuation, "/" included, which must come back unchanged from
  // writing and reading.
  auto made = SharedRecord::make("someone_2", "Zz0+-./=_~abcdefgh");
  ASSERT_TRUE(made);
  EXPECT_EQ(SharedRecord::from_json(made->to_json()), made);
}

// What an accepted text must yield. The version is left out because an accepted record can only
// have version 1.
struct Expect {
  std::string user_id;
  std::string token;
  std::int64_t updated_at;
};

// A text either gives a whole record or nothing at all. Only updated_at may be absent and then
// reads as 0; when present with a wrong type or out of range, it refuses the text instead of
// falling back to 0.
TEST(SharedRecordJson, TheReaderIsStrict) {
  // Already in its JSON quotes, so the rows can splice it between raw string pieces as a complete
  // value.
  const std::string t = "\"" + kToken16 + "\"";
  struct Case {
    std::string text;
    std::optional<Expect> expected;
  };
  // Some rows guard against near misses. Version 257 would become 1 if cut to eight bits, and 1.0
  // and 1e0 equal 1 but are not written as integers. The escaped token is 17 characters as written
  // but 16 once decoded: 15 letters and "/". Names match by exact case, so "V" is just an unknown
  // member, and duplicates inside an unknown member do no harm. In the array form the position
  // decides, with three or four elements. Around the value only space, tab, line feed and carriage
  // return may stand, so a form feed is refused.
  const Case cases[] = {
      // The object form.
      {R"({"v":1,"user_id":"u1","refresh_token":)" + t + R"(,"updated_at":1700000000123})",
       Expect{"u1", kToken16, 1700000000123}},
      {R"({"v":1,"user_id":"u1","refresh_token":)" + t + "}", Expect{"u1", kToken16, 0}},
      {R"({"refresh_token":)" + t + R"(,"v":1,"user_id":"u1"})", Expect{"u1", kToken16, 0}},
      {" \t\r\n{\"v\":1,\"user_id\":\"u1\",\"refresh_token\":" + t + "}\n \t\r\n",
       Expect{"u1", kToken16, 0}},
      {R"({"v":1,"user_id":"u1","refresh_token":)" + t + R"(,"x":{"a":[1,2,{"b":null}]},"y":[[]]})",
       Expect{"u1", kToken16, 0}},
      {R"({"v":1,"user_id":"u1","refresh_token":)" + t +
           R"(,"other":1.5,"V":"x","x":{"x":1,"x":2}})",
       Expect{"u1", kToken16, 0}},
      // Escapes are decoded before the rules apply.
      {R"({"v":1,"user_id":"\u0075\u0031","refresh_token":"abcdefghijklmno\/"})",
       Expect{"u1", "abcdefghijklmno/", 0}},
      {R"({"v":1,"user_id":"u1","refresh_token":)" + t + R"(,"updated_at":-9223372036854775808})",
       Expect{"u1", kToken16, INT64_MIN}},
      {R"({"v":1,"user_id":"u1","refresh_token":)" + t + R"(,"updated_at":9223372036854775807})",
       Expect{"u1", kToken16, INT64_MAX}},
      // The array form.
      {R"([1,"u1",)" + t + ",1700000000123]", Expect{"u1", kToken16, 1700000000123}},
      {R"([1,"u1",)" + t + "]", Expect{"u1", kToken16, 0}},
      {"[1,\"u1\"]", std::nullopt},
      {R"([1,"u1",)" + t + ",5,6]", std::nullopt},
      {R"([1,"u1",)" + t + ",[5]]", std::nullopt},
      {"[]", std::nullopt},
      // Version.
      {R"({"v":2,"user_id":"u1","refresh_token":)" + t + "}", std::nullopt},
      {R"({"v":0,"user_id":"u1","refresh_token":)" + t + "}", std::nullopt},
      {R"({"v":"1","user_id":"u1","refresh_token":)" + t + "}", std::nullopt},
      {R"({"v":1.0,"user_id":"u1","refresh_token":)" + t + "}", std::nullopt},
      {R"({"v":1e0,"user_id":"u1","refresh_token":)" + t + "}", std::nullopt},
      {R"({"v":257,"user_id":"u1","refresh_token":)" + t + "}", std::nullopt},
      {R"({"v":-1,"user_id":"u1","refresh_token":)" + t + "}", std::nullopt},
      {R"({"v":true,"user_id":"u1","refresh_token":)" + t + "}", std::nullopt},
      {R"({"v":null,"user_id":"u1","refresh_token":)" + t + "}", std::nullopt},
      // Missing and duplicate members.
      {R"({"user_id":"u1","refresh_token":)" + t + "}", std::nullopt},
      {R"({"v":1,"refresh_token":)" + t + "}", std::nullopt},
      {R"({"v":1,"user_id":"u1"})", std::nullopt},
      {R"({"v":1,"v":1,"user_id":"u1","refresh_token":)" + t + "}", std::nullopt},
      {R"({"v":1,"user_id":"u1","user_id":"u2","refresh_token":)" + t + "}", std::nullopt},
      {R"({"v":1,"user_id":"u1","refresh_token":)" + t + R"(,"updated_at":1,"updated_at":1})",
       std::nullopt},
      // Types and ranges of the other fields.
      {R"({"v":1,"user_id":1,"refresh_token":)" + t + "}", std::nullopt},
      {R"({"v":1,"user_id":["u1"],"refresh_token":)" + t + "}", std::nullopt},
      {R"({"v":1,"user_id":"u1","refresh_token":{"t":1}})", std::nullopt},
      {R"({"v":1,"user_id":"u1","refresh_token":)" + t + R"(,"updated_at":1.5})", std::nullopt},
      {R"({"v":1,"user_id":"u1","refresh_token":)" + t + R"(,"updated_at":1e3})", std::nullopt},
      {R"({"v":1,"user_id":"u1","refresh_token":)" + t + R"(,"updated_at":"5"})", std::nullopt},
      {R"({"v":1,"user_id":"u1","refresh_token":)" + t + R"(,"updated_at":null})", std::nullopt},
      {R"({"v":1,"user_id":"u1","refresh_token":)" + t + R"(,"updated_at":9223372036854775808})",
       std::nullopt},
      {R"({"v":1,"user_id":"u1","refresh_token":)" + t + R"(,"updated_at":-9223372036854775809})",
       std::nullopt},
      // The record rules.
      {R"({"v":1,"user_id":"","refresh_token":)" + t + "}", std::nullopt},
      {R"({"v":1,"user_id":"u 1","refresh_token":)" + t + "}", std::nullopt},
      {R"({"v":1,"user_id":"u1","refresh_token":"abcdefghijklmno"})", std::nullopt},
      {R"({"v":1,"user_id":"u1","refresh_token":"abcdefghijklmno%"})", std::nullopt},
      // Around the value.
      {R"({"v":1,"user_id":"u1","refresh_token":)" + t + "}x", std::nullopt},
      {R"({"v":1,"user_id":"u1","refresh_token":)" + t + "}{}", std::nullopt},
      {R"({"v":1,"user_id":"u1","refresh_token":)" + t + "},", std::nullopt},
      {R"({"v":1,"user_id":"u1","refresh_token":)" + t + "}\f", std::nullopt},
      {std::string(R"({"v":1,"user_id":"u1","refresh_token":)") + t + "}" + std::string(1, '\0'),
       std::nullopt},
      {"\xEF\xBB\xBF{\"v\":1,\"user_id\":\"u1\",\"refresh_token\":" + t + "}", std::nullopt},
      {R"({"v":1,"user_id":"u1","refresh_token":)" + t, std::nullopt},
      {R"({"v":1,"user_id":"u1","refresh_token":)" + t + ",}", std::nullopt},
      {R"(/**/{"v":1,"user_id":"u1","refresh_token":)" + t + "}", std::nullopt},
      {"\"{}\"", std::nullopt},
      {"1", std::nullopt},
      {"null", std::nullopt},
      {"", std::nullopt},
      {"not json", std::nullopt},
      {R"({"v":1,"user_id":"u\ud800","refresh_token":)" + t + "}", std::nullopt},
      {"{\"v\":1,\"user_id\":\"u\xff\",\"refresh_token\":" + t + "}", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto record = SharedRecord::from_json(c.text);
    // Must come before the field checks: once both sides agree, a present record means that
    // c.expected can be dereferenced too.
    ASSERT_EQ(record.has_value(), c.expected.has_value());
    if (!record) continue;
    EXPECT_EQ(record->v(), 1);
    EXPECT_EQ(record->user_id(), c.expected->user_id);
    EXPECT_EQ(record->refresh_token(), c.expected->token);
    EXPECT_EQ(record->updated_at(), c.expected->updated_at);
  }
}

// Pins the pair of names as literals. An entry stored under one pair is not found under another,
// so a changed name would cut this application off from the shared record.
TEST(VaultIdentifiers, AreTheOnesEveryApplicationUses) {
  const shared_signin::VaultIds ids = kavro::vault_ids();
  EXPECT_EQ(ids.service, "io.kavro.desktop.signin");
  // The four parts with their dots: 3 + 6 + 8 + 6 characters.
  EXPECT_EQ(ids.service.size(), 23u);
  EXPECT_EQ(ids.user, "shared");
}

}  // namespace

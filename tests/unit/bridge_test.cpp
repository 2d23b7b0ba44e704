// The command bridge's pure parts: the argument readers with the bridge's
// texts, and the rule that a reply answers its call exactly once.
#include "framework/bridge.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/args.h"
#include "tests/unit/recorded_call.h"

namespace {

using json = nlohmann::json;
using kavro::testing::Answer;
using kavro::testing::make_call;

// Table-driven: each row goes through the required-string reader under the same key, so the rows
// differ only in how the value is shaped. The last row is an array holding the key's own name,
// which still counts as a missing key because only an object's keys are looked up.
TEST(Args, StringTexts) {
  struct Case {
    json args;
    std::string want;  // error text, or "=value"
  };
  const Case cases[] = {
      {{{"filename", "a.deb"}}, "=a.deb"},
      {json::object(),
       "invalid args `filename` for command `kavro_update_begin`: command kavro_update_begin "
       "missing required key filename"},
      {{{"filename", nullptr}},
       "invalid args `filename` for command `kavro_update_begin`: invalid type: null, "
       "expected a string"},
      {{{"filename", 5}},
       "invalid args `filename` for command `kavro_update_begin`: invalid type: integer `5`, "
       "expected a string"},
      {{{"filename", 1.5}},
       "invalid args `filename` for command `kavro_update_begin`: invalid type: floating "
       "point `1.5`, expected a string"},
      {{{"filename", true}},
       "invalid args `filename` for command `kavro_update_begin`: invalid type: boolean "
       "`true`, expected a string"},
      {{{"filename", json::array()}},
       "invalid args `filename` for command `kavro_update_begin`: invalid type: "
       "sequence, expected a string"},
      {{{"filename", json::object()}},
       "invalid args `filename` for command `kavro_update_begin`: invalid type: "
       "map, expected a string"},
      {json::array({"filename"}),
       "invalid args `filename` for command `kavro_update_begin`: command "
       "kavro_update_begin missing required key filename"},
  };
  for (const auto& c : cases) {
    // Declared before the call so that it is destroyed after it: a reply dropped without an answer
    // still writes here.
    Answer answer;
    auto call = make_call("kavro_update_begin", c.args, answer);
    auto got = fw::command_string_arg(call, "filename");
    // The leading "=" selects the success branch and is cut off before comparing, so "=a.deb"
    // expects the value "a.deb". Error texts start with "invalid args", so the two forms cannot be
    // confused.
    if (c.want.starts_with("=")) {
      ASSERT_TRUE(got) << c.args.dump();
      EXPECT_EQ(*got, c.want.substr(1));
    } else {
      ASSERT_FALSE(got) << c.args.dump();
      EXPECT_EQ(got.error(), c.want);
    }
    // The reader only returns its error; answering stays with the caller. Without this line the
    // call would be dropped and raise the shared count of unanswered replies.
    call.reply.ok(nullptr);
  }
}

TEST(Args, BytesPayloadIsRefusedForEveryReader) {
  Answer answer;
  auto call = make_call("tts_speak", std::vector<std::uint8_t>{1, 2, 3}, answer);
  const std::string want =
      "invalid args `text` for command `tts_speak`: command tts_speak expected a value for key "
      "text but the IPC "
      "call used a bytes payload";
  // The optional readers fail here too instead of giving an empty value, so a bytes payload is not
  // mistaken for an omitted argument.
  EXPECT_EQ(fw::command_string_arg(call, "text").error(), want);
  EXPECT_EQ(fw::command_opt_string_arg(call, "text").error(), want);
  EXPECT_EQ(fw::command_opt_number_arg(call, "text").error(), want);
  call.reply.ok(nullptr);
}

TEST(Args, Optionals) {
  Answer answer;
  auto call = make_call(
      "x", json{{"n", nullptr}, {"r", 2}, {"f", 0.5}, {"s", "t"}, {"neg", -1}, {"big", 1e300}},
      answer);
  // Null and an absent key both read as an empty optional, while a value of the wrong kind is an
  // error.
  EXPECT_EQ(fw::command_opt_number_arg(call, "n").value(), std::nullopt);
  EXPECT_EQ(fw::command_opt_number_arg(call, "absent").value(), std::nullopt);
  EXPECT_EQ(fw::command_opt_number_arg(call, "r").value(), 2.0);
  EXPECT_EQ(fw::command_opt_number_arg(call, "f").value(), 0.5);
  EXPECT_FALSE(fw::command_opt_number_arg(call, "s"));
  EXPECT_EQ(fw::command_opt_string_arg(call, "s").value(), "t");
  EXPECT_EQ(fw::command_opt_string_arg(call, "n").value(), std::nullopt);
  // This reader takes the value already looked up; the key passed beside it appears in the error
  // text.
  EXPECT_EQ(fw::command_opt_u64_arg(call, "r", fw::json_get(call, "r")).value(), 2u);
  EXPECT_EQ(fw::command_opt_u64_arg(call, "n", fw::json_get(call, "n")).value(), std::nullopt);
  EXPECT_EQ(fw::command_opt_u64_arg(call, "neg", fw::json_get(call, "neg")).error(),
            "invalid args `neg` for command `x`: invalid type: integer `-1`, expected u64");
  // A fraction is refused, not truncated to 0, and 1e300 is refused because it lies far above the
  // u64 maximum of about 1.8e19.
  EXPECT_FALSE(fw::command_opt_u64_arg(call, "f", fw::json_get(call, "f")));
  EXPECT_FALSE(fw::command_opt_u64_arg(call, "big", fw::json_get(call, "big")));
  call.reply.ok(nullptr);
}

TEST(Reply, AnsweredExactlyOnce) {
  // The counters are static and keep their totals across tests in one process, so the checks below
  // compare against these starting values.
  auto dropped = fw::Reply::unanswered_count();
  auto twice = fw::Reply::answered_twice_count();
  Answer answer;
  {
    auto call = make_call("x", json::object(), answer);
    call.reply.ok(1);
    // The second answer is counted but not delivered: the record keeps the value 1 and a count of
    // 1.
    call.reply.error("again");
  }
  EXPECT_EQ(answer.count, 1);
  EXPECT_EQ(answer.value, 1);
  EXPECT_EQ(fw::Reply::answered_twice_count(), twice + 1);

  Answer lost;
  { auto call = make_call("x", json::object(), lost); }
  // A dropped call still answers the page, and is counted as a fault.
  EXPECT_EQ(lost.count, 1);
  EXPECT_EQ(lost.ok, false);
  // The rise of one covers both blocks, so destroying the call that was already answered adds
  // nothing.
  EXPECT_EQ(fw::Reply::unanswered_count(), dropped + 1);
}

}  // namespace

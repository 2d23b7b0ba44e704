// The command bridge's reader of a call's JSON text: the same values as
// nlohmann's reader, also where long strings are taken out of the text; the
// nesting limit counted on the text; lone surrogates read as U+FFFD.
#include "framework/call_json.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using json = nlohmann::json;

std::string run(std::size_t n, char c = 'A') {
  return std::string(n, c);
}

std::string nested(std::size_t depth, const std::string& inner) {
  return std::string(depth, '[') + inner + std::string(depth, ']');
}

// Exact equality: also the kind of every number.
::testing::AssertionResult same(const json& a, const json& b) {
  if (a.type() != b.type()) return ::testing::AssertionFailure() << a.dump() << " vs " << b.dump();
  if (a.is_structured()) {
    if (a.size() != b.size()) return ::testing::AssertionFailure() << "sizes differ";
    auto ib = b.begin();
    for (auto ia = a.begin(); ia != a.end(); ++ia, ++ib) {
      if (a.is_object() && ia.key() != ib.key()) return ::testing::AssertionFailure() << ia.key();
      if (auto r = same(*ia, *ib); !r) return r;
    }
    return ::testing::AssertionSuccess();
  }
  if (a != b) return ::testing::AssertionFailure() << a.dump() << " vs " << b.dump();
  return ::testing::AssertionSuccess();
}

TEST(CallJson, ReadsWhatTheJsonReaderReads) {
  const std::string big = run(300000);
  const std::vector<std::string> texts = {
      R"({"c":"kavro_app_ready","a":{}})",
      // Near the form of a call without arguments, which is read without
      // the parser: an empty name, blanks, escapes, other bytes, another order.
      R"({"c":"","a":{}})",
      R"({"c":" ~!#","a":{}})",
      R"({"c":"a\"b","a":{}})",
      R"({"c":"a\\","a":{}})",
      R"({"c":"\u0041","a":{}})",
      "{\"c\":\"\xc3\xa9\",\"a\":{}}",
      R"({"c":"x","a":{},"c":"y","a":{}})",
      R"({"a":{},"c":"x"})",
      R"({ "c":"x","a":{}})",
      R"({"c":"x","a":{ }})",
      R"({"c":"kavro_update_chunk","a":{"data":")" + big + R"("}})",
      // Long keys, long values in arrays, many of them, escapes beside them.
      R"({")" + run(400, 'k') + R"(":")" + run(500, 'v') + R"(","x":["a\n",")" + run(256) +
          R"(",")" + run(255) + R"(","\u00e9",")" + run(1000, '~') + R"("]})",
      // A repeated key: the later value wins.
      R"({"a":")" + run(600) + R"(","a":")" + run(700, 'B') + R"("})",
      // Long strings that are not plain ASCII or hold escapes stay with the reader.
      R"({"a":")" + run(600) + "\xc3\xa9" + R"(","b":")" + run(600) + R"(\"q"})",
      // Number kinds: unsigned, negative, float, -0, a huge integer.
      R"([0,1,-1,-0,1.5,1e3,18446744073709551615,18446744073709551616,")" + run(300) + R"("])",
      // A long string at the top.
      "\"" + run(5000) + "\"",
  };
  for (const std::string& text : texts) {
    auto got = fw::read_call_json(text);
    const json want = json::parse(text);
    ASSERT_TRUE(got) << text.substr(0, 80);
    EXPECT_TRUE(same(*got, want)) << text.substr(0, 80);
  }
}

TEST(CallJson, RefusesWhatTheJsonReaderRefuses) {
  const std::string big = run(1000);
  const std::vector<std::string> texts = {
      "",
      R"({"c":"x","a":{}})" + std::string("}"),
      R"({"c":"x","a":{})",
      R"({"c":"a"b","a":{}})",
      R"({"c":"a\","a":{}})",
      "{\"c\":\"a\tb\",\"a\":{}}",
      "{\"c\":\"a\x7f\xff\",\"a\":{}}",
      R"({"c":"x","a":{"data":")" + big,              // truncated inside the long string
      R"({"c":"x","a":{"data":")" + big + R"("})",    // one brace short
      R"({"c":"x","a":{"data":")" + big + R"("}}x)",  // something after the value
      R"({"c":"x","a":{"data":")" + big + R"(" "y"}})",
      R"({")" + big + R"("})",         // a key without a value
      R"([")" + big + "\t" + R"("])",  // a control character in a long string
      "x\"" + big + "\"",
      "{\"a\":1e400}",
  };
  for (const std::string& text : texts) {
    EXPECT_FALSE(json::accept(text)) << text.substr(0, 60);
    auto got = fw::read_call_json(text);
    ASSERT_FALSE(got) << text.substr(0, 60);
    EXPECT_EQ(got.error(), fw::kInvalidMessage) << text.substr(0, 60);
  }
}

TEST(CallJson, NestingLimitIsCountedOnTheText) {
  const std::string big = run(2000);
  // 512 levels in all are read; 513 are refused, also when the text is not
  // JSON at all; brackets inside strings, long or escaped, do not count.
  EXPECT_TRUE(fw::read_call_json(nested(512, "\"" + big + "\"")));
  EXPECT_EQ(fw::read_call_json(nested(513, "\"" + big + "\"")).error(), fw::kTooDeep);
  EXPECT_EQ(fw::read_call_json(std::string(2000, '[')).error(), fw::kTooDeep);
  EXPECT_EQ(fw::read_call_json(std::string(513, '{')).error(), fw::kTooDeep);
  EXPECT_TRUE(fw::read_call_json(nested(511, "\"" + std::string(600, '[') + "\"")));
  EXPECT_TRUE(fw::read_call_json(nested(511, "\"\\\"" + std::string(600, '{') + "\"")));
  // An unclosed string hides the brackets after it.
  EXPECT_EQ(fw::read_call_json("[\"" + std::string(600, '[')).error(), fw::kInvalidMessage);
  EXPECT_EQ(fw::json_depth(nested(3, "\"[[\\\"[[\"")), 3u);
}

TEST(CallJson, LoneSurrogatesReadAsReplacementCharacters) {
  const std::string big = run(700);
  struct Case {
    std::string text;
    json want;
  };
  const std::vector<Case> cases = {
      {R"(["a\ud800"])", json::array({"a\xEF\xBF\xBD"})},
      {R"(["\udc00\ud83d\ude00\\ud800"])", json::array({"\xEF\xBF\xBD\xF0\x9F\x98\x80\\ud800"})},
      {R"({")" + big + R"(":"\ud83d",")" + big + "x" + R"(":")" + big + R"("})",
       json{{big, "\xEF\xBF\xBD"}, {big + "x", big}}},
  };
  for (const Case& c : cases) {
    auto got = fw::read_call_json(c.text);
    ASSERT_TRUE(got) << c.text.substr(0, 60);
    EXPECT_TRUE(same(*got, c.want)) << c.text.substr(0, 60);
  }
}

}  // namespace

// The framework's error value, and script text: whatever a text holds, it
// stands in the script as one string literal that reads back as the text.
#include "framework/script_text.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "framework/error.h"

namespace {

TEST(ScriptText, TextsAreQuotedNumbersAndCodeStandAsTheyAre) {
  struct Case {
    std::string text;
    std::string literal;
  };
  const Case cases[] = {
      {"abc", R"("abc")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"</script>", R"("</script>")"},
      {"line\nbreak\ttab", R"("line\nbreak\ttab")"},
      // Line and paragraph separators end a line in older script engines.
      {"\xE2\x80\xA8\xE2\x80\xA9", R"("\u2028\u2029")"},
      {"\xC3\xA9", R"("\u00e9")"},
      {std::string("\0x", 2), R"("\u0000x")"},
      // Not UTF-8: the byte reads as U+FFFD.
      {"a\xFF", R"("a\ufffd")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fw::script_string(c.text), c.literal);
    EXPECT_EQ(fw::script_text("f({}, {}, {});", c.text, 42, fw::ScriptCode{"g()"}),
              "f(" + c.literal + ", 42, g());");
  }
  EXPECT_EQ(fw::script_text("(function () {{\n{}\n}})();", fw::ScriptCode{"x();"}),
            "(function () {\nx();\n})();");
}

TEST(ScriptText, AQuotedTextReadsBackAsItself) {
  for (std::string text : {"plain", "quote\" back\\slash", "\xF0\x9F\x98\x80 \xE2\x80\xA8"}) {
    EXPECT_EQ(nlohmann::json::parse(fw::script_string(text)).get<std::string>(), text);
  }
}

TEST(Error, IsItsTextAndFormatsAsIt) {
  fw::Result<int> failed = fw::fail("window `{}` not found", "main");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "window `main` not found");
  EXPECT_EQ(fmt::format("[{}]", failed.error()), "[window `main` not found]");
  fw::Result<void> from_text = std::unexpected(std::string("the event loop is not running"));
  EXPECT_EQ(from_text.error().text(), "the event loop is not running");
}

}  // namespace

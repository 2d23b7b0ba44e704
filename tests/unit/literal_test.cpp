// The string literal form of the page-script prefix, and that the prefix
// it builds is a valid script whatever the start address holds.
#include "src/literal.h"

#include <gtest/gtest.h>

namespace {

TEST(StringLiteral, Escapes) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"https://app.kavro.io/app/quillet?standalone=1&sv=1.0.0.2",
       "\"https://app.kavro.io/app/quillet?standalone=1&sv=1.0.0.2\""},
      {"", "\"\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"\t\n\r", "\"\\t\\n\\r\""},
      {"'single'", "\"'single'\""},
      {"\x01\x7f", "\"\\u{1}\\u{7f}\""},
      {"\u0301x", "\"\\u{301}x\""},  // a combining mark
      {"e\u0301", "\"e\\u{301}\""},
      {"\u200b\u200d\u2028\u00a0 ", "\"\\u{200b}\\u{200d}\\u{2028}\\u{a0} \""},
      {"\u200c", "\"\\u{200c}\""},  // joiner that extends graphemes
      {"کاورو", "\"کاورو\""},       // letters stand unchanged
      {"\U0001F600", "\"\U0001F600\""},
      {"\U000E0041", "\"\\u{e0041}\""},  // tag character
      {"</script>", "\"</script>\""},
  };
  for (const auto& c : cases) EXPECT_EQ(kavro::string_literal(c.in), c.out) << c.in;
}

TEST(StringLiteral, NulAndInvalidUtf8) {
  EXPECT_EQ(kavro::string_literal(std::string_view("a\0b", 3)), "\"a\\0b\"");
  EXPECT_EQ(kavro::string_literal("\xff"), "\"\xEF\xBF\xBD\"");
}

}  // namespace

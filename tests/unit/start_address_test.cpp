// Which first argument becomes the start address.
#include "src/start_address.h"

#include <gtest/gtest.h>

#include "src/panel.h"

namespace {

// Each row passes a whole argument list and the panel address to choose_start_address. An https
// address on the panel's host comes back unchanged, whatever its port or user part; otherwise the
// panel address is the result. Just the first argument after the program name counts, so a good
// second one does not rescue a bad first.
TEST(StartAddress, Choice) {
  const std::string panel = kavro::panel_address();
  // Fatal, because rows with an empty want are compared with this value.
  ASSERT_EQ(panel, "https://app.kavro.io/app/quillet?standalone=1&sv=1.0.0.2");
  struct Case {
    std::vector<std::string> args;
    std::string want;  // empty: the panel address
  };
  // In the row with "@evil.example", app.kavro.io is merely the user name and the host is
  // evil.example.
  const Case cases[] = {
      {{"kavro"}, ""},
      {{"kavro", "https://app.kavro.io:8443/app/other?x=1#f"},
       "https://app.kavro.io:8443/app/other?x=1#f"},
      {{"kavro", "HTTPS://app.kavro.io/x"}, "HTTPS://app.kavro.io/x"},  // kept unchanged
      {{"kavro", "https://APP.kavro.io/x"}, "https://APP.kavro.io/x"},  // host compared normalised
      {{"kavro", "https://user:pw@app.kavro.io/"}, "https://user:pw@app.kavro.io/"},
      {{"kavro", "http://app.kavro.io/"}, ""},
      {{"kavro", "https://vantor.kavro.io/"}, ""},
      {{"kavro", "https://app.kavro.io.evil.example/"}, ""},
      {{"kavro", "https://evil.example\\@app.kavro.io/"}, ""},  // backslash ends the host
      {{"kavro", "https://app.kavro.io@evil.example/"}, ""},
      {{"kavro", "--kavro-signout=1"}, ""},
      {{"kavro", "app.kavro.io"}, ""},
      {{"kavro", ""}, ""},
      {{"kavro", "https://app.kavro.io/\xff"}, ""},  // not text
      {{"kavro", "https://[::1]/"}, ""},
      {{"kavro", "https://app.kavro.io/a", "https://other.example/"}, "https://app.kavro.io/a"},
      {{"kavro", "https://other.example/", "https://app.kavro.io/a"}, ""},
  };
  for (const auto& c : cases) {
    std::string want = c.want.empty() ? panel : c.want;
    // The failure label is the last argument, which is the program name in the first row.
    EXPECT_EQ(kavro::choose_start_address(c.args, panel), want) << c.args.back();
  }
}

}  // namespace

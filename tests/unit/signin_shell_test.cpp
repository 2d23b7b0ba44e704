// The own-page rule on plain values, and the reader of the service's
// renewal reply.
#include <gtest/gtest.h>

#include <string>

#include "src/commands/own_page.h"
#include "src/signin/handoff.h"

namespace kavro {
namespace {

// Label, current address and page address must all pass. The label is compared exactly, while the
// host ignores case, and port, path, query and fragment do not count.
TEST(OwnPageTest, BothAddressesMustBeHttpsOnThePanelHostInTheMainWindow) {
  const std::string panel = "https://app.kavro.io/app/quillet?standalone=1&sv=1.0.0.2";
  struct Case {
    std::string label, current, page;
    bool own;
  };
  // The order of the last rows matters: the same good address returns after a bad one, so an
  // answer remembered from the row before would show up as a wrong result. The host must match as
  // a whole; one that merely begins with the panel's host is refused.
  const Case cases[] = {
      {"main", panel, panel, true},
      {"main", "https://app.kavro.io:8443/other#x", "https://APP.kavro.io/x", true},
      {"kavro-vantor-1", panel, panel, false},
      {"Main", panel, panel, false},
      {"main", "http://app.kavro.io/app/quillet", panel, false},
      {"main", "https://a.b.kavro.io/sub", panel, false},
      {"main", "app://localhost/index.html", panel, false},
      {"main", "", panel, false},
      // The web view already names the next page while the calling
      // document is still another host's.
      {"main", panel, "https://a.b.kavro.io/sub", false},
      {"main", panel, "http://app.kavro.io/app/quillet", false},
      {"main", panel, "https://app.kavro.io.other.example/", false},
      {"main", panel, "", false},
      {"main", panel, "not an address", false},
      // Answers kept for the last address do not outlive a change of it.
      {"main", "not an address", "not an address", false},
      {"main", panel, panel, true},
      {"main", "http://app.kavro.io/app/quillet", "http://app.kavro.io/app/quillet", false},
      {"main", panel, panel, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label + " " + c.current + " " + c.page);
    EXPECT_EQ(is_own_page_at(c.label, c.current, c.page), c.own);
  }
}

// Only presence and type are checked: empty texts pass, and further members such as "user" are
// ignored.
TEST(RefreshReplyTest, TokenAndRefreshTokenMustBeTexts) {
  struct Case {
    std::string body;
    bool ok;
  };
  const Case cases[] = {
      {R"({"token":"a","refreshToken":"b","user":{}})", true},
      {R"({"token":"","refreshToken":""})", true},
      {R"({"token":"a"})", false},
      {R"({"refreshToken":"b"})", false},
      {R"({"token":5,"refreshToken":"b"})", false},
      {R"({"token":"a","refreshToken":null})", false},
      {R"([{"token":"a","refreshToken":"b"}])", false},
      {R"("text")", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    // The parser gets a JSON value, not text, so each body must be valid JSON; json::parse throws
    // otherwise.
    auto got = parse_refresh_reply(nlohmann::json::parse(c.body));
    ASSERT_EQ(got.has_value(), c.ok);
    if (got) {
      // The expected values are taken from the body itself, so a row needs no copy of them.
      const auto j = nlohmann::json::parse(c.body);
      EXPECT_EQ(got->token, j["token"]);
      EXPECT_EQ(got->refresh_token, j["refreshToken"]);
    } else {
      // A missing member, a wrong type and a top level that is not an object all give the same
      // error.
      EXPECT_EQ(got.error(), shared_signin::NetError::BadReply);
    }
  }
}

}  // namespace
}  // namespace kavro

// The address helpers of the start-up hand-off: percent encoding, the path
// of an address, the hand-off address.
#include <gtest/gtest.h>

#include <string>

#include "shared-signin/src/client.h"
#include "src/signin/service.h"

namespace {

// Feeds tables of inputs to percent_encode and path_of, then checks one whole hand-off address in
// which the ticket and the next path must both appear encoded. Table rows use non-fatal checks, so
// one bad row does not hide the others.
TEST(PercentEncode, KeepsOnlyUnreservedBytes) {
  struct Case {
    std::string in, out;
  };
  // Encoding goes byte by byte with upper-case hex: the two-byte é gives two escapes. The last
  // input states its length, since a plain literal would end at the NUL.
  const Case cases[] = {
      {"", ""},
      {"a b", "a%20b"},
      {"\xc3\xa9", "%C3%A9"},
      {"/app/quillet?standalone=1&sv=1.0.0.2", "%2Fapp%2Fquillet%3Fstandalone%3D1%26sv%3D1.0.0.2"},
      {"AZaz09-._~", "AZaz09-._~"},
      {"+/=%#", "%2B%2F%3D%25%23"},
      {std::string("\0\x7f\xff", 3), "%00%7F%FF"},
  };
  for (const auto& c : cases) EXPECT_EQ(shared_signin::percent_encode(c.in), c.out) << c.in;
}

TEST(PathOf, GivesAPathOfThisHost) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"https://host/app/quillet?standalone=1&sv=1.0.0.2", "/app/quillet?standalone=1&sv=1.0.0.2"},
      {"https://host", "/"},
      {"https://host?x=1", "/?x=1"},
      {"https://host#top", "/#top"},
      {"https://host//other.example/x", "/other.example/x"},
      {"https://host///a//b", "/a//b"},
      {"https://host:8443/p", "/p"},
      {"", "/"},
      {"app/x", "/x"},
      {"/already/path", "/already/path"},
      {"  https://host/p?q#f \n", "/p?q#f"},
      {"//", "/"},
      {"////", "/"},
      {"//evil.example", "/evil.example"},
      {"https://host?next=https://x/y", "/?next=https://x/y"},
      {"a://b://c/d", "/c/d"},
      {"https://host/a?b=//c", "/a?b=//c"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    const std::string path = shared_signin::path_of(c.in);
    EXPECT_EQ(path, c.out);
    // Browsers read a leading "//" as the start of another host, so this is checked apart from the
    // table's own values.
    EXPECT_FALSE(path.starts_with("//"));
  }
}

TEST(HandoffUrl, CarriesTheTicketAndTheNextPathEncoded) {
  // Left raw, the "&" in the next path would end that parameter and make sv one of its own.
  EXPECT_EQ(shared_signin::handoff_url(kavro::service_origin(), "t k+/",
                                       "/app/quillet?standalone=1&sv=1.0.0.2"),
            "https://app.kavro.io/api/sso/session?ticket=t%20k%2B%2F&next="
            "%2Fapp%2Fquillet%3Fstandalone%3D1%26sv%3D1.0.0.2");
  EXPECT_EQ(kavro::service_origin(), "https://app.kavro.io");
  EXPECT_EQ(kavro::service_origin().size(), 20u);
}

}  // namespace

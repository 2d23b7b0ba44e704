// Tests of the wildcard text matcher and of remote origin patterns: which
// texts compile, and which page addresses each compiled pattern admits.
#include "framework/url_pattern.h"

#include <gtest/gtest.h>

#include <string_view>

namespace {

struct GlobCase {
  std::string_view pattern;
  std::string_view subject;
  bool matches;
};

TEST(WildcardPattern, MatchesWholeTextCaseSensitively) {
  const GlobCase cases[] = {
      {"main", "main", true},
      {"main", "Main", false},
      {"main", "mainx", false},
      {"main", "xmain", false},
      {"main", "", false},
      {"", "", true},
      {"", "x", false},
      {"private-*", "private-", true},
      {"private-*", "private-x", true},
      {"private-*", "private", false},
      {"private-*", "Private-x", false},
      {"*", "", true},
      {"*", "any.thing", true},
      {"**", "x", true},
      {"*.kavro.io", "a.kavro.io", true},
      {"*.kavro.io", "a.b.kavro.io", true},
      {"*.kavro.io", ".kavro.io", true},  // the bare matcher: "*" may be empty
      {"*.kavro.io", "kavro.io", false},
      {"*.kavro.io", "evilkavro.io", false},
      {"*.kavro.io", "a.kavro.io.evil", false},
      {"a*b", "ab", true},
      {"a*b", "axxb", true},
      {"a*b", "aba", false},
      {"a*b*c", "abc", true},
      {"a*b*c", "a-b-b-c", true},
      {"a*b*c", "acb", false},
      {"a*bc*bc", "abcbc", true},
      {"a*bc*bc", "abc", false},  // runs may not overlap
      {"a*b*b*c", "abbc", true},
      {"a*b*b*c", "abc", false},
      {"*a*", "bab", true},
      {"*a*", "bbb", false},
      {"x?", "x?", true},  // only "*" is special
      {"x?", "xy", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fw::WildcardPattern(std::string(c.pattern)).matches(c.subject), c.matches)
        << '"' << c.pattern << "\" vs \"" << c.subject << '"';
  }
}

TEST(UrlPattern, CompilesOnlyTheSupportedForm) {
  const std::string_view good[] = {
      "https://app.kavro.io",     "https://app.kavro.io/",
      "https://*.kavro.io",       "https://*",
      "http://localhost",         "wss://a-b_c.example",
      "https://app.kavro.io:443", "https://app.kavro.io:8443",
      "HTTPS://APP.Kavro.IO",     "https://app.kavro.io.",
  };
  for (std::string_view text : good) {
    const auto pattern = fw::UrlPattern::compile(text);
    ASSERT_TRUE(pattern) << text;
    EXPECT_EQ(pattern->text(), text);
  }
  const std::string_view bad[] = {
      "",
      "app.kavro.io",              // no scheme
      "https://",                  // no host
      "https:app.kavro.io",        // no authority
      "file:///index.html",        // no host to match
      "kavro://localhost",         // not a special scheme
      "*://app.kavro.io",          // wildcard scheme
      "https://app.kavro.io/app",  // an explicit path
      "https://app.kavro.io/*",
      "https://app.kavro.io?x",
      "https://app.kavro.io#x",
      "https://u@app.kavro.io",  // user name
      "https://app.kavro.io:",   // empty port
      "https://app.kavro.io:*",
      "https://app.kavro.io:99999",
      "https://app.kavro.io:123456",
      "https://:sub.kavro.io",   // named group
      "https://(a|b).kavro.io",  // regular expression
      "https://{a,b}.kavro.io",
      "https://a\\.kavro.io",
      "https://[::1]",
      "https://.kavro.io",  // empty labels
      "https://a..kavro.io",
      "https://\xc3\xa4.kavro.io",  // non-ASCII
      "https://a.1",                // not a host the parser accepts
  };
  for (std::string_view text : bad) EXPECT_FALSE(fw::UrlPattern::compile(text)) << text;
}

struct TestCase {
  std::string_view pattern;
  std::string_view address;
  bool matches;
};

TEST(UrlPattern, TestsCanonicalAddresses) {
  const TestCase cases[] = {
      // Protocol exact; path, query, fragment, user name and password free.
      {"https://app.kavro.io", "https://app.kavro.io/", true},
      {"https://app.kavro.io", "https://app.kavro.io", true},
      {"https://app.kavro.io", "https://app.kavro.io/app/quillet?standalone=1#top", true},
      {"https://app.kavro.io", "https://user:pass@app.kavro.io/", true},
      {"https://app.kavro.io", "http://app.kavro.io/", false},
      {"https://app.kavro.io", "wss://app.kavro.io/", false},
      // Port: only the default one when the pattern gives none.
      {"https://app.kavro.io", "https://app.kavro.io:443/", true},
      {"https://app.kavro.io", "https://app.kavro.io:0443/", true},
      {"https://app.kavro.io", "https://app.kavro.io:8443/", false},
      {"https://app.kavro.io:443", "https://app.kavro.io/", true},
      {"https://app.kavro.io:8443", "https://app.kavro.io:8443/", true},
      {"https://app.kavro.io:8443", "https://app.kavro.io/", false},
      // Host compared after canonicalisation, on both sides.
      {"https://app.kavro.io", "https://APP.Kavro.IO/", true},
      {"HTTPS://APP.KAVRO.IO", "https://app.kavro.io/", true},
      {"https://app.kavro.io", "https://app%2ekavro.io/", true},
      {"https://app.kavro.io", "https://app\xe3\x80\x82kavro.io/", true},  // ideographic stop
      {"https://app.kavro.io", "https://\xef\xbd\x81pp.kavro.io/", true},  // full-width a
      {"https://127.0.0.1", "https://0x7f.1/", true},
      {"https://0x7f.1", "https://127.0.0.1/", true},
      {"https://app.kavro.io", "https://xapp.kavro.io/", false},
      {"https://app.kavro.io", "https://app.kavro.io.evil.example/", false},
      {"https://app.kavro.io", "https://evil.example\\@app.kavro.io/", false},
      {"https://app.kavro.io", "https://evil.example#@app.kavro.io/", false},
      {"https://app.kavro.io", "https://app.kavro.io@evil.example/", false},
      {"https://app.kavro.io", "https://app.kavro.io\\@evil.example/", true},  // "\" ends the host
      // A final dot names a distinct origin.
      {"https://app.kavro.io", "https://app.kavro.io./", false},
      {"https://app.kavro.io.", "https://app.kavro.io./", true},
      {"https://app.kavro.io.", "https://app.kavro.io/", false},
      // The host wildcard spans dots, needs the dot before the domain, and
      // never stands for an empty label.
      {"https://*.kavro.io", "https://a.kavro.io/", true},
      {"https://*.kavro.io", "https://a.b.kavro.io/", true},
      {"https://*.kavro.io", "https://app.kavro.io:443/x", true},
      {"https://*.kavro.io", "https://*.kavro.io/", true},  // "*" is a plain label there
      {"https://*.kavro.io", "https://kavro.io/", false},
      {"https://*.kavro.io", "https://evilkavro.io/", false},
      {"https://*.kavro.io", "https://a-kavro.io/", false},
      {"https://*.kavro.io", "https://.kavro.io/", false},
      {"https://*.kavro.io", "https://%2ekavro.io/", false},
      {"https://*.kavro.io", "https://\xe3\x80\x82kavro.io/", false},
      {"https://*.kavro.io", "https://a..kavro.io/", false},
      {"https://*.kavro.io", "https://a.kavro.io./", false},
      {"https://*.kavro.io", "https://kavro.io.evil.example/", false},
      {"https://*.kavro.io", "https://a.kavro.io:8443/", false},
      {"https://*.kavro.io", "http://a.kavro.io/", false},
      {"https://*", "https://1.2.3.4/", true},
      {"https://*", "https://[::1]/", true},
      {"https://*", "https://.x/", false},
      // Addresses that do not parse match nothing.
      {"https://*", "", false},
      {"https://*", "not an address", false},
      {"https://*", "https://a b/", false},
  };
  for (const auto& c : cases) {
    const auto pattern = fw::UrlPattern::compile(c.pattern);
    ASSERT_TRUE(pattern) << c.pattern;
    EXPECT_EQ(pattern->test(c.address), c.matches) << c.pattern << " vs " << c.address;
    if (const auto url = fw::parse_url(c.address)) {
      EXPECT_EQ(pattern->test(*url), c.matches) << c.pattern << " vs parsed " << c.address;
    }
  }
}

}  // namespace

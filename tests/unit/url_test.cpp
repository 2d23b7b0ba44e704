// Tests of fw::parse_url: every case of the URL Standard's shared test file
// (urltestdata.json, from web-platform-tests), then our own cases for what the
// rest of the program relies on: hostile addresses, url_host, origins, and
// that no byte string can crash the parser.
#include "framework/url.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/unit/url_testdata.h"

namespace {

constexpr std::string_view kTestDataPath = KAVRO_URLTESTDATA;

nlohmann::json load_test_data() {
  std::ifstream file{std::string(kTestDataPath)};
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  return nlohmann::json::parse(kavro::test::replace_lone_surrogates(text), nullptr, false);
}

// s as a JSON string literal, so that control and invalid bytes show.
std::string quote(std::string_view s) {
  return nlohmann::json(std::string(s))
      .dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

// The component getters, by the names the test file uses.
std::string component(const fw::Url& url, std::string_view name) {
  if (name == "href") return url.href();
  if (name == "protocol") return url.protocol();
  if (name == "username") return url.username;
  if (name == "password") return url.password;
  if (name == "host") return url.host_port();
  if (name == "hostname") return url.hostname();
  if (name == "port") return url.port_text();
  if (name == "pathname") return url.pathname();
  if (name == "search") return url.search();
  if (name == "hash") return url.hash();
  if (name == "origin") return url.origin();
  return {};
}

constexpr std::string_view kComponents[] = {"href",   "protocol", "username", "password",
                                            "host",   "hostname", "port",     "pathname",
                                            "search", "hash",     "origin"};

// The string member name of a case, or nothing when absent or not a string.
std::optional<std::string> string_member(const nlohmann::json& test, std::string_view name) {
  auto it = test.find(std::string(name));
  if (it == test.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Runs one case; appends a line per mismatch to out.
void check_case(const nlohmann::json& test, std::vector<std::string>& out) {
  const auto input = string_member(test, "input");
  const auto base_text = string_member(test, "base");  // nothing: a null base
  if (!input || (!base_text && !test.value("base", nlohmann::json()).is_null())) {
    out.push_back("a case without a string input or base: " + test.dump());
    return;
  }
  const bool expect_failure = test.value("failure", false);
  auto where = [&] {
    return quote(*input) + " (base " + (base_text ? quote(*base_text) : "null") + ")";
  };
  std::optional<fw::Url> base;
  if (base_text) {
    base = fw::parse_url(*base_text);
    if (!base) {
      if (!expect_failure) out.push_back(where() + ": the base failed to parse");
      return;
    }
  }
  auto url = fw::parse_url(*input, base ? &*base : nullptr);
  if (expect_failure) {
    if (url) out.push_back(where() + ": expected failure, got " + url->href());
    return;
  }
  if (!url) {
    out.push_back(where() + ": failed, expected " + string_member(test, "href").value_or("?"));
    return;
  }
  for (std::string_view name : kComponents) {
    auto expected = string_member(test, name);
    if (!expected) continue;
    std::string actual = component(*url, name);
    if (actual != *expected) {
      out.push_back(where() + ": " + std::string(name) + " expected " + quote(*expected) +
                    ", got " + quote(actual));
    }
  }
}

TEST(UrlSharedTestData, EveryCaseMatches) {
  nlohmann::json data = load_test_data();
  ASSERT_TRUE(data.is_array()) << "cannot read " << kTestDataPath;

  // No case is exempt: where libidn2's rules differ from UTS #46 as the URL
  // Standard uses it, url.cpp works around them.
  std::vector<std::string> mismatches;
  int cases = 0;
  for (const auto& test : data) {
    if (!test.is_object()) continue;  // section comments
    ++cases;
    check_case(test, mismatches);
  }
  EXPECT_GT(cases, 500) << "the test file looks truncated";

  std::ostringstream report;
  for (const auto& m : mismatches) report << "\n  " << m;
  EXPECT_TRUE(mismatches.empty()) << mismatches.size() << " mismatches in " << kTestDataPath
                                  << report.str();
}

// ---------------------------------------------------------------------------
// Hostile addresses: what the shell's host checks must see for them.

struct Expect {
  std::string_view input;
  std::optional<std::string_view> href;  // none: parsing fails
  std::string_view host = "";
};

// Shows the input, escaped, where GoogleTest names a failing case.
void PrintTo(const Expect& e, std::ostream* os) {
  *os << quote(e.input);
}

class UrlHostile : public testing::TestWithParam<Expect> {};

TEST_P(UrlHostile, ParsesToTheBrowsersAddress) {
  const Expect& e = GetParam();
  auto url = fw::parse_url(e.input);
  if (!e.href) {
    EXPECT_FALSE(url.has_value()) << "parsed as " << url->href();
    return;
  }
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->href(), *e.href);
  EXPECT_EQ(url->host_port(), e.host);
}

constexpr std::optional<std::string_view> kFails = std::nullopt;

INSTANTIATE_TEST_SUITE_P(
    Backslashes, UrlHostile,
    testing::Values(Expect{"https:\\\\app.kavro.io\\x", "https://app.kavro.io/x", "app.kavro.io"},
                    Expect{"https://app.kavro.io\\@evil.example/",
                           "https://app.kavro.io/@evil.example/", "app.kavro.io"},
                    // Not special: the backslash is part of the user name.
                    Expect{"kavro://app.kavro.io\\@evil.example/",
                           "kavro://app.kavro.io%5C@evil.example/", "evil.example"}));

INSTANTIATE_TEST_SUITE_P(
    Userinfo, UrlHostile,
    testing::Values(Expect{"https://app.kavro.io@evil.example/",
                           "https://app.kavro.io@evil.example/", "evil.example"},
                    Expect{"https://user:pa@ss@app.kavro.io/", "https://user:pa%40ss@app.kavro.io/",
                           "app.kavro.io"},
                    Expect{"https://a:b:c@app.kavro.io/", "https://a:b%3Ac@app.kavro.io/",
                           "app.kavro.io"},
                    Expect{"https://@app.kavro.io/", "https://app.kavro.io/", "app.kavro.io"},
                    Expect{"https://evil@/", kFails}));

INSTANTIATE_TEST_SUITE_P(
    TabsNewlinesAndSlashes, UrlHostile,
    testing::Values(Expect{"ht\ttps://app.kav\nro.io/", "https://app.kavro.io/", "app.kavro.io"},
                    Expect{" \x01https://app.kavro.io/\r\n ", "https://app.kavro.io/",
                           "app.kavro.io"},
                    Expect{"https:app.kavro.io", "https://app.kavro.io/", "app.kavro.io"},
                    Expect{"https:/app.kavro.io", "https://app.kavro.io/", "app.kavro.io"},
                    Expect{"https:////app.kavro.io", "https://app.kavro.io/", "app.kavro.io"}));

INSTANTIATE_TEST_SUITE_P(
    Ipv4, UrlHostile,
    testing::Values(Expect{"https://0x7f.1/", "https://127.0.0.1/", "127.0.0.1"},
                    Expect{"https://127.1/", "https://127.0.0.1/", "127.0.0.1"},
                    Expect{"https://0177.0.0.1/", "https://127.0.0.1/", "127.0.0.1"},
                    Expect{"https://2130706433/", "https://127.0.0.1/", "127.0.0.1"},
                    Expect{"https://0x7f000001./", "https://127.0.0.1/", "127.0.0.1"},
                    Expect{"https://1.2.3.4.5/", kFails}, Expect{"https://256.0.0.1/", kFails},
                    Expect{"https://4294967296/", kFails},
                    Expect{"https://0x/", "https://0.0.0.0/", "0.0.0.0"},
                    Expect{"https://09.1/", kFails},
                    // The last label decides: not a number, so a domain.
                    Expect{"https://1.2.3.app/", "https://1.2.3.app/", "1.2.3.app"},
                    Expect{"https://app.0x7g/", "https://app.0x7g/", "app.0x7g"},
                    // Not special: no IPv4 reading at all.
                    Expect{"kavro://0x7f.1/", "kavro://0x7f.1/", "0x7f.1"}));

INSTANTIATE_TEST_SUITE_P(
    FullWidthAndIdna, UrlHostile,
    testing::Values(
        Expect{"https://\xEF\xBC\x90x7f.\xEF\xBC\x91/", "https://127.0.0.1/", "127.0.0.1"},
        Expect{"https://app\xE3\x80\x82kavro\xE3\x80\x82io/", "https://app.kavro.io/",
               "app.kavro.io"},
        Expect{"https://app\xEF\xBC\x8Ekavro\xEF\xBD\xA1io/", "https://app.kavro.io/",
               "app.kavro.io"},
        Expect{"https://\xC3\x84PP.kavro.io/", "https://xn--pp-uia.kavro.io/",
               "xn--pp-uia.kavro.io"},
        Expect{"https://xn--pp-yia.kavro.io/", "https://xn--pp-yia.kavro.io/",
               "xn--pp-yia.kavro.io"},
        Expect{"https://app.kavro.io./", "https://app.kavro.io./", "app.kavro.io."},
        Expect{"https://xn--/", kFails},
        Expect{"https://xn--zca.kavro.io/", "https://xn--zca.kavro.io/", "xn--zca.kavro.io"},
        Expect{"https://XN--ZCA.kavro.io/", "https://xn--zca.kavro.io/", "xn--zca.kavro.io"},
        Expect{"https://app.xn--a.io/", kFails},
        // Labels libidn2 never sees keep UTS #46's loose ASCII rules.
        Expect{"https://-app-.kavro.io/", "https://-app-.kavro.io/", "-app-.kavro.io"},
        Expect{"https://ab--c.\xC3\xA4/", "https://ab--c.xn--4ca/", "ab--c.xn--4ca"},
        Expect{"https://a_b.\xC3\xA4/", "https://a_b.xn--4ca/", "a_b.xn--4ca"}));

// Where libidn2's rules differ from UTS #46 as the URL Standard uses it, and
// url.cpp works around them; every expected value here is what WebKitGTK 2.50
// gives too.
INSTANTIATE_TEST_SUITE_P(
    IdnaWorkarounds, UrlHostile,
    testing::Values(
        // Symbols IDNA2008 disallows but UTS #46 keeps.
        Expect{"https://\xE2\x98\x83.kavro.io/", "https://xn--n3h.kavro.io/", "xn--n3h.kavro.io"},
        Expect{"https://xn--n3h.kavro.io/", "https://xn--n3h.kavro.io/", "xn--n3h.kavro.io"},
        Expect{"https://\xF0\x9F\x92\xA9.io/", "https://xn--ls8h.io/", "xn--ls8h.io"},
        // ... but a right-to-left label with one still meets the bidi rule.
        Expect{"https://\xD7\x90\xE2\x98\x83/", kFails},
        // Disallowed by both.
        Expect{"https://\xEF\xB7\x90.io/", kFails}, Expect{"https://\xE2\x92\x88.io/", kFails},
        // Hyphens anywhere: CheckHyphens is off.
        Expect{"https://-\xC3\xA4.io/", "https://xn----0fa.io/", "xn----0fa.io"},
        Expect{"https://\xC3\xA4-.io/", "https://xn----zfa.io/", "xn----zfa.io"},
        Expect{"https://ab--\xC3\xA4.io/", "https://xn--ab---ooa.io/", "xn--ab---ooa.io"},
        Expect{"https://\xC3\xA4\xEF\xBC\x8Dx/", "https://xn---x-uia/", "xn---x-uia"},
        Expect{"https://-\xE2\x98\x83/", "https://xn----1xp/", "xn----1xp"},
        Expect{"https://xn----0fa.io/", "https://xn----0fa.io/", "xn----0fa.io"},
        Expect{"https://xn--ab---ooa.io/", "https://xn--ab---ooa.io/", "xn--ab---ooa.io"},
        // ASCII code points other than letters, digits and hyphens stay.
        Expect{"https://a!\xC3\xA4/", "https://xn--a!-wia/", "xn--a!-wia"},
        Expect{"https://xn--a!-wia/", "https://xn--a!-wia/", "xn--a!-wia"},
        Expect{"https://\xC3\xA4+-/", "https://xn--+--uia/", "xn--+--uia"},
        // An A-label must be what its Unicode form converts to.
        Expect{"https://xn--abc-/", kFails}, Expect{"https://xn--a-ecp.ru/", kFails},
        Expect{"https://xn--ZCA.io/", "https://xn--zca.io/", "xn--zca.io"},
        // Non-transitional: deviation characters are kept, joiners checked.
        Expect{"https://\xC3\x9F.io/", "https://xn--zca.io/", "xn--zca.io"},
        Expect{"https://\xCF\x82.io/", "https://xn--3xa.io/", "xn--3xa.io"},
        Expect{"https://a\u200Cb.io/", kFails},
        Expect{"https://\xD8\xA8\xE2\x80\x8C\xD8\xA8.io/", "https://xn--ngba799q.io/",
               "xn--ngba799q.io"},
        // The bidi rule across labels, once one label is right-to-left.
        Expect{"https://a.\xD7\x90/", "https://a.xn--4db/", "a.xn--4db"},
        Expect{"https://\xD7\x90.a1/", "https://xn--4db.a1/", "xn--4db.a1"},
        Expect{"https://0a.\xD7\x90/", kFails}, Expect{"https://\xD7\x90.a-/", kFails},
        Expect{"https://xn--4db.0a/", kFails}, Expect{"https://0\xC3\xA4.\xD7\x90/", kFails},
        Expect{"https://\xE2\x84\xB5.0a/", kFails},  // U+2135 maps to U+05D0
        Expect{"https://\u05D0a/", kFails},
        // UTS #46 (since Unicode 15.1) refuses an A-label whose Unicode form
        // starts with "xn--"; WebKitGTK 2.50's older ICU still takes it.
        Expect{"https://xn--xn---epa/", kFails}));

INSTANTIATE_TEST_SUITE_P(
    IdnaMapping, UrlHostile,
    testing::Values(
        // A composed and a decomposed a-umlaut are the same label.
        Expect{"https://a\xCC\x88.io/", "https://xn--4ca.io/", "xn--4ca.io"},
        // Ignored code points vanish; an address of nothing fails.
        Expect{"https://app\xC2\xAD.kavro.io/", "https://app.kavro.io/", "app.kavro.io"},
        Expect{"https://\xC2\xAD/", kFails},
        // Mapped to a forbidden domain code point.
        Expect{"https://app\uFF0Fevil.example/", kFails}, Expect{"https://\xEF\xBF\xBD/", kFails},
        // Mapped to an A-label (full-width "x", small hyphen-minus): checked
        // like one. "xn--pokn-xn--pokn---pnc" decodes to a label with U+0136,
        // which UTS #46 maps, so it is no valid A-label.
        Expect{"https://\xEF\xBD\x98n--zca.io/", "https://xn--zca.io/", "xn--zca.io"},
        Expect{"https://xn--pokn-xn--pokn---pnc/", kFails},
        Expect{"https://\xEF\xBD\x98n--pokn-xn--pokn---pnc/", kFails},
        Expect{"https://XN--pokN-XN--pokN\xEF\xB9\xA3--pnc/", kFails}));

INSTANTIATE_TEST_SUITE_P(
    CaseAndPorts, UrlHostile,
    testing::Values(
        Expect{"HTTPS://APP.KAVRO.IO:443/", "https://app.kavro.io/", "app.kavro.io"},
        Expect{"https://app.kavro.io:0443/", "https://app.kavro.io/", "app.kavro.io"},
        Expect{"https://app.kavro.io:8443/", "https://app.kavro.io:8443/", "app.kavro.io:8443"},
        Expect{"https://app.kavro.io:/", "https://app.kavro.io/", "app.kavro.io"},
        Expect{"http://app.kavro.io:443/", "http://app.kavro.io:443/", "app.kavro.io:443"},
        Expect{"https://app.kavro.io:65535/", "https://app.kavro.io:65535/", "app.kavro.io:65535"},
        Expect{"https://app.kavro.io:65536/", kFails},
        Expect{"https://app.kavro.io:4294967739/", kFails},
        Expect{"https://app.kavro.io:44x/", kFails}, Expect{"https://app.kavro.io:-1/", kFails}));

INSTANTIATE_TEST_SUITE_P(
    PercentEncodedHosts, UrlHostile,
    testing::Values(Expect{"https://app%2Ekavro.io/", "https://app.kavro.io/", "app.kavro.io"},
                    Expect{"https://%41pp.kavro.io/", "https://app.kavro.io/", "app.kavro.io"},
                    Expect{"https://app.kavro.io%2F@evil.example/",
                           "https://app.kavro.io%2F@evil.example/", "evil.example"},
                    Expect{"https://app.kavro.io%00/", kFails},
                    Expect{"https://%C3%84pp.kavro.io/", "https://xn--pp-uia.kavro.io/",
                           "xn--pp-uia.kavro.io"},
                    // NUL must not cut an internationalized domain short.
                    Expect{"https://%C3%A4%00.evil.example/", kFails},
                    Expect{"https://\xC3\xA4%00x/", kFails},
                    // Decodes to bytes that are not UTF-8: U+FFFD, so no domain.
                    Expect{"https://%FF.kavro.io/", kFails},
                    Expect{"https://%31%32%37.1/", "https://127.0.0.1/", "127.0.0.1"}));

INSTANTIATE_TEST_SUITE_P(
    Ipv6, UrlHostile,
    testing::Values(
        Expect{"https://[::ffff:127.0.0.1]/", "https://[::ffff:7f00:1]/", "[::ffff:7f00:1]"},
        Expect{"https://[0:0::1]/", "https://[::1]/", "[::1]"},
        Expect{"https://[1:0:0:2:0:0:0:3]/", "https://[1:0:0:2::3]/", "[1:0:0:2::3]"},
        Expect{"https://[1:0:0:2:0:0:3:4]/", "https://[1::2:0:0:3:4]/", "[1::2:0:0:3:4]"},
        Expect{"https://[1:2:3:4:5:6:7:0]/", "https://[1:2:3:4:5:6:7:0]/", "[1:2:3:4:5:6:7:0]"},
        Expect{"https://[ABCD::]:8080/", "https://[abcd::]:8080/", "[abcd::]:8080"},
        Expect{"https://[::1]x/", kFails}, Expect{"https://[::1/", kFails},
        Expect{"https://[1::2::3]/", kFails}, Expect{"https://[::1.2.3.04]/", kFails},
        Expect{"https://[::1.2.3]/", kFails}, Expect{"https://[1:2:3:4:5:6:7:8:9]/", kFails},
        Expect{"https://[%3A%3A1]/", kFails}));

INSTANTIATE_TEST_SUITE_P(
    OpaqueAndNonSpecial, UrlHostile,
    testing::Values(Expect{"kavro://update-progress", "kavro://update-progress", "update-progress"},
                    Expect{"foo://ex ample/", kFails},
                    Expect{"kavro:update-progress", "kavro:update-progress", ""},
                    Expect{"kavro://UPPER.%41/", "kavro://UPPER.%41/", "UPPER.%41"},
                    Expect{"kavro://\xC3\xA4/", "kavro://%C3%A4/", "%C3%A4"},
                    Expect{"kavro://h:99999/", kFails},
                    Expect{"kavro://h:021/", "kavro://h:21/", "h:21"},
                    Expect{"javascript:alert(1)//\n", "javascript:alert(1)//", ""},
                    Expect{"data:text/html, <b> ?x #y", "data:text/html, <b>%20?x%20#y", ""}));

INSTANTIATE_TEST_SUITE_P(
    FileUrls, UrlHostile,
    testing::Values(Expect{"file:///home/user/a.txt", "file:///home/user/a.txt", ""},
                    Expect{"file://localhost/etc/", "file:///etc/", ""},
                    Expect{"file://LOCALHOST/etc/", "file:///etc/", ""},
                    Expect{"file://server/share", "file://server/share", "server"},
                    Expect{"file:c:\\x\\..\\..\\y", "file:///c:/y", ""},
                    Expect{"file:///C|/x", "file:///C:/x", ""},
                    Expect{"file://C|/x", "file:///C:/x", ""},
                    Expect{"file:/C|/../..", "file:///C:/", ""},
                    Expect{"file://ser ver/", kFails}));

// ---------------------------------------------------------------------------
// Relative resolution against a base the program keeps.

TEST(UrlRelative, ResolvesAgainstBase) {
  auto base = fw::parse_url("https://app.kavro.io/a/b/c?q#f");
  ASSERT_TRUE(base.has_value());
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"d", "https://app.kavro.io/a/b/d"},
      {"./d/../../e", "https://app.kavro.io/a/e"},
      {"../../../../x", "https://app.kavro.io/x"},
      {"/%2e%2E/x", "https://app.kavro.io/x"},
      {"?z", "https://app.kavro.io/a/b/c?z"},
      {"#g", "https://app.kavro.io/a/b/c?q#g"},
      {"", "https://app.kavro.io/a/b/c?q"},
      {"//evil.example/p", "https://evil.example/p"},
      {"\\\\evil.example\\p", "https://evil.example/p"},
      {"https:x", "https://app.kavro.io/a/b/x"},
      {"http:x", "http://x/"},
      {"kavro:x", "kavro:x"},
  };
  for (const auto& [input, href] : cases) {
    auto url = fw::parse_url(input, &*base);
    ASSERT_TRUE(url.has_value()) << input;
    EXPECT_EQ(url->href(), href) << input;
  }
  // A base with an opaque path only takes fragments.
  auto opaque = fw::parse_url("kavro:update-progress?x");
  ASSERT_TRUE(opaque.has_value());
  EXPECT_FALSE(fw::parse_url("other", &*opaque).has_value());
  auto fragment = fw::parse_url("#top", &*opaque);
  ASSERT_TRUE(fragment.has_value());
  EXPECT_EQ(fragment->href(), "kavro:update-progress?x#top");
  EXPECT_FALSE(fw::parse_url("relative").has_value());
}

// ---------------------------------------------------------------------------
// url_host and origin.

// The kept parse answers each text with that text's own parse, whatever came
// before: the same text again, another text, a text that does not parse.
TEST(UrlKept, AnswersEachTextWithItsOwnParse) {
  for (const char* text : {"https://a.example/x", "https://a.example/x", "https://b.example/y",
                           "not a url", "not a url", "https://a.example/x"}) {
    const std::optional<fw::Url> fresh = fw::parse_url(text);
    const std::optional<fw::Url>& kept = fw::parse_url_kept(text);
    ASSERT_EQ(kept.has_value(), fresh.has_value()) << text;
    if (kept) {
      EXPECT_EQ(kept->href(), fresh->href()) << text;
    }
  }
}

TEST(UrlHost, GivesTheSerializedHostOrNothing) {
  const std::pair<std::string_view, std::optional<std::string_view>> cases[] = {
      {"https://App.Kavro.IO:8443/x", "app.kavro.io"},
      {"https://0x7f.1/", "127.0.0.1"},
      {"https://[::1]:8443/", "[::1]"},
      {"kavro://Opaque%41", "Opaque%41"},
      {"kavro:///path-only", ""},
      {"file:///etc/passwd", ""},
      {"file://localhost/etc/passwd", ""},
      {"kavro:update-progress", std::nullopt},
      {"kavro:/path", std::nullopt},
  };
  for (const auto& [input, host] : cases) {
    auto url = fw::parse_url(input);
    ASSERT_TRUE(url.has_value()) << input;
    auto got = fw::url_host(*url);
    ASSERT_EQ(got.has_value(), host.has_value()) << input;
    if (host) {
      EXPECT_EQ(*got, *host) << input;
    }
  }
}

TEST(UrlOrigin, TupleOpaqueAndBlob) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"https://app.kavro.io/x?y#z", "https://app.kavro.io"},
      {"https://app.kavro.io:443/", "https://app.kavro.io"},
      {"https://user:pw@app.kavro.io:8443/", "https://app.kavro.io:8443"},
      {"http://127.1:80/", "http://127.0.0.1"},
      {"http://[::1]:81/", "http://[::1]:81"},
      {"ws://app.kavro.io/", "ws://app.kavro.io"},
      {"wss://app.kavro.io:443/", "wss://app.kavro.io"},
      {"ftp://files.kavro.io:21/", "ftp://files.kavro.io"},
      {"file:///home/user/", "null"},
      {"file://server/share", "null"},
      {"kavro://update-progress", "null"},
      {"about:blank", "null"},
      {"data:text/plain,x", "null"},
      {"blob:https://app.kavro.io:443/uuid", "https://app.kavro.io"},
      {"blob:http://app.kavro.io:8080/uuid", "http://app.kavro.io:8080"},
      {"blob:file:///home/user/x", "null"},
      {"blob:ws://app.kavro.io/", "null"},
      {"blob:blob:https://app.kavro.io/", "null"},
      {"blob:not a url", "null"},
      {"blob:", "null"},
  };
  for (const auto& [input, origin] : cases) {
    auto url = fw::parse_url(input);
    ASSERT_TRUE(url.has_value()) << input;
    EXPECT_EQ(url->origin(), origin) << input;
  }
}

// ---------------------------------------------------------------------------
// Invalid UTF-8 and garbage.

TEST(UrlUtf8, InvalidSequencesReadAsReplacementCharacters) {
  const std::pair<std::string_view, std::optional<std::string_view>> cases[] = {
      {"https://h/\xFF", "https://h/%EF%BF%BD"},
      {"https://h/\xC3", "https://h/%EF%BF%BD"},
      // A truncated sequence is one U+FFFD; the byte that ends it is read again.
      {"https://h/\xE2\x82x", "https://h/%EF%BF%BDx"},
      {"https://h/?\xF0\x9F\x98", "https://h/?%EF%BF%BD"},
      {"https://h/#\xF0\x9F\x98\xC3\xA4", "https://h/#%EF%BF%BD%C3%A4"},
      // Surrogates and overlong forms: one U+FFFD per byte.
      {"https://h/\xED\xA0\x80", "https://h/%EF%BF%BD%EF%BF%BD%EF%BF%BD"},
      {"https://h/\xC0\xAF", "https://h/%EF%BF%BD%EF%BF%BD"},
      {"https://h/\xF4\x90\x80\x80", "https://h/%EF%BF%BD%EF%BF%BD%EF%BF%BD%EF%BF%BD"},
      {"https://h/\xF0\x9F\x98\x80", "https://h/%F0%9F%98%80"},
      {"kavro://\xFF/", "kavro://%EF%BF%BD/"},
      {"kavro:\x80", "kavro:%EF%BF%BD"},
      {"https://user\xFF@h/", "https://user%EF%BF%BD@h/"},
      {"https://\xFF/", std::nullopt},
      {"https://h\xC3/", std::nullopt},
      {"https://h%C3/", std::nullopt},
      {"h\xFFttps://h/", std::nullopt},
  };
  for (const auto& [input, href] : cases) {
    auto url = fw::parse_url(input);
    ASSERT_EQ(url.has_value(), href.has_value()) << testing::PrintToString(std::string(input));
    if (href) {
      EXPECT_EQ(url->href(), *href) << testing::PrintToString(std::string(input));
    }
  }
}

// Whatever the input, parsing ends; a success serializes to ASCII and parses
// back to itself.
TEST(UrlGarbage, NeverCrashesAndRoundTrips) {
  using namespace std::string_literals;
  const std::string inputs[] = {
      ""s,
      " "s,
      "\0"s,
      "\0\0https://h/\0"s,
      "https://h\0st/"s,
      "https://h/\0?\0#\0"s,
      ":"s,
      "::::"s,
      "a:"s,
      "a:/"s,
      "a://"s,
      "a:///"s,
      "a://@"s,
      "a://@:"s,
      "a://[:"s,
      "https://"s,
      "https://@"s,
      "https://:@/"s,
      "https://[:"s,
      "https://[]/"s,
      "https://[::]/"s,
      "https://[::ffff:1.2.3.4.5]/"s,
      "https://[0:1:2:3:4:5:6:1.2.3.4]/"s,
      "https://1.2.3.4.5.6.7.8.9.10/"s,
      "https://0x0x0/"s,
      "https://99999999999999999999999999/"s,
      "https://0xffffffffffffffffffffffff/"s,
      "https://..../"s,
      "https://./"s,
      "https://%/"s,
      "https://%%%/"s,
      "https://%2/"s,
      "https://xn--/"s,
      "https://xn--xn--/"s,
      "https://xn--\xC3\xA4/"s,
      "http://.XN--pokN-XN--pokN\xEF\xB9\xA3--pnc/okNN"s,
      "https://\xE3\x80\x82/"s,
      "https://\xE3\x80\x82\xE3\x80\x82x/"s,
      "https://\xE3\x80/"s,
      "file:"s,
      "file:/"s,
      "file://"s,
      "file:////"s,
      "file:c|"s,
      "file://c|"s,
      "file:///c|/.."s,
      "file://%41:/"s,
      "\\\\\\\\"s,
      "https:\\\\\\\\"s,
      "https://h/%"s,
      "https://h/%zz%2"s,
      "https://h/././../%2e%2E/.%2E/"s,
      "blob:blob:blob:"s,
      "\xFF\xFE\xFD"s,
      "\xEF\xBB\xBFhttps://h/"s,
      "https://h/\xF8\x88\x80\x80\x80"s,
      "https://\xF0\x9F\x92\xA9/"s,
      "https://h:\xEF\xBC\x91/"s,
      std::string(4096, 'a') + ":" + std::string(4096, '/'),
      "https://" + std::string(70000, 'a') + "/",
      "https://" + std::string(300, '\xC3') + "/",
      "https://" + std::string(2000, '.') + "\xC3\xA4/",
      "https://" + std::string(5000, '[') + "/",
      "https:" + std::string(5000, '@'),
      "https://h/" + std::string(5000, '\xFF'),
  };
  for (const std::string& input : inputs) {
    auto url = fw::parse_url(input);
    if (!url) continue;
    const std::string href = url->href();
    for (unsigned char c : href) {
      ASSERT_LT(c, 0x80) << testing::PrintToString(input) << " serialized to non-ASCII";
    }
    auto again = fw::parse_url(href);
    ASSERT_TRUE(again.has_value()) << testing::PrintToString(input) << " gave " << href;
    EXPECT_EQ(again->href(), href) << testing::PrintToString(input);
  }
}

}  // namespace

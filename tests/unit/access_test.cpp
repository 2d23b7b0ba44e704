// Tests of the command access test: the shell's tables by command name,
// window label and page origin, the order rules on hand-built tables, label
// globs and the bridge's refusal texts.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "build_config.h"
#include "framework/acl.h"
#include "manifest/permissions.h"

namespace {

using kavro::build::service_domain;
using kavro::build::service_host;
using kavro::build::sibling_host;

// Admitting grants as a mask: bit 0 is grant 1 (embedded pages), bit 1 grant
// 2 (service origin), bit 2 grant 3 (sibling service), bit 3 grant 4 (any
// host under the service domain).
constexpr std::uint64_t kNone = 0;
constexpr std::uint64_t kEmbedded = 1 << 0;
constexpr std::uint64_t kService = 1 << 1;
constexpr std::uint64_t kSibling = 1 << 2;
constexpr std::uint64_t kDomain = 1 << 3;

// Marks a case whose page is an embedded one rather than an address.
constexpr std::string_view kEmbeddedPage = "<embedded>";

const fw::CommandAccess& tables() {
  static const fw::CommandAccess access = *kavro::manifest::command_access();
  return access;
}

// "{svc}", "{sib}" and "{dom}" in a case's address stand for the configured
// hosts, so the cases hold for any build settings.
std::string address(std::string_view text) {
  std::string out(text);
  for (const auto& [key, value] : {std::pair{std::string_view("{svc}"), service_host},
                                   std::pair{std::string_view("{sib}"), sibling_host},
                                   std::pair{std::string_view("{dom}"), service_domain}}) {
    for (std::size_t at; (at = out.find(key)) != std::string::npos;)
      out.replace(at, key.size(), value);
  }
  return out;
}

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
  return out;
}

// The admitting grants of one call, checking that the string and the parsed
// address forms of the test agree.
std::uint64_t admitting(std::string_view command, std::string_view window, std::string_view origin,
                        std::string_view webview = "wv") {
  if (origin == kEmbeddedPage) {
    return fw::check_command_access(tables(), command, window, webview, fw::embedded_pages).mask();
  }
  const std::uint64_t mask =
      fw::check_command_access(tables(), command, window, webview, origin).mask();
  if (const auto url = fw::parse_url(origin)) {
    EXPECT_EQ(fw::check_command_access(tables(), command, window, webview, *url).mask(), mask)
        << origin;
  }
  return mask;
}

TEST(CommandAccess, EveryAllowedCommandFollowsTheFourGrants) {
  ASSERT_EQ(tables().allowed.size(), 112u);
  const std::string service = address("https://{svc}/app/quillet?standalone=1");
  const std::string sibling = address("https://{sib}/");
  for (const auto& entry : tables().allowed) {
    const std::string_view c = entry.command;
    EXPECT_EQ(admitting(c, "main", kEmbeddedPage), kEmbedded) << c;
    EXPECT_EQ(admitting(c, "main", service), kService | kDomain) << c;
    EXPECT_EQ(admitting(c, "private-1", sibling), kSibling | kDomain) << c;
    EXPECT_EQ(admitting(c, "kavro-vantor-2", address("https://x.{dom}/")), kDomain) << c;
    EXPECT_EQ(admitting(c, "kavro-game", kEmbeddedPage), kNone) << c;
    EXPECT_EQ(admitting(c, "kavro-game", service), kNone) << c;
    EXPECT_EQ(admitting(c, "main", "https://example.com/"), kNone) << c;
  }
}

TEST(CommandAccess, RefusesNamesWithoutAnEntry) {
  const std::string_view names[] = {
      "",
      "TTS_STOP",
      "Tts_stop",
      "tts_stop ",
      " tts_stop",
      "tts-stop",
      "tts_stop\n",
      std::string_view("tts_stop\0", 9),
      "allow-tts-stop",
      "plugin:",
      "plugin:app",
      "plugin:app|",
      "plugin:App|version",
      "plugin:app|Version",
      "plugin:app |version",
      "plugin:app|app_hide",
      "plugin:app|set_app_theme",
      "plugin:app|registerListener",
      "plugin:window|set_size",
      "plugin:window|close",
      "plugin:window|set_fullscreen",
      "plugin:window|show",
      "plugin:window|start_dragging",
      "plugin:window|toggle_maximize",
      "plugin:window|set_enabled",
      "plugin:window|set_icon",
      "plugin:webview|create_webview_window",
      "plugin:webview|print",
      "plugin:webview|clear_all_browsing_data",
      "plugin:tray|new ",
      "app|version",
      "version",
  };
  const std::string service = address("https://{svc}/");
  for (std::string_view name : names) {
    EXPECT_EQ(admitting(name, "main", kEmbeddedPage), kNone) << '"' << name << '"';
    EXPECT_EQ(admitting(name, "main", service), kNone) << '"' << name << '"';
  }
  // Their namesakes that have entries, for contrast.
  for (std::string_view name :
       {"tts_stop", "plugin:app|version", "plugin:menu|set_enabled", "plugin:menu|set_icon",
        "plugin:resources|close", "plugin:window|internal_toggle_maximize", "plugin:tray|new",
        "plugin:app|register_listener", "tolva_devtools"}) {
    EXPECT_EQ(admitting(name, "main", service), kService | kDomain) << name;
  }
}

TEST(CommandAccess, WindowLabelsMatchWholeAndCaseSensitively) {
  struct Case {
    std::string_view label;
    bool admitted;
  };
  const Case cases[] = {
      {"main", true},
      {"Main", false},
      {"MAIN", false},
      {"mainx", false},
      {"xmain", false},
      {"main ", false},
      {"", false},
      {"private-", true},
      {"private-x", true},
      {"private-main", true},
      {"private", false},
      {"Private-x", false},
      {"xprivate-x", false},
      {"kavro-vantor-1", true},
      {"kavro-vantor-", true},
      {"kavro-vantor", false},
      {"kavro-Vantor-1", false},
      {"kavro-game", false},
      {"kavro-", false},
  };
  const std::string service = address("https://{svc}/");
  for (const auto& c : cases) {
    EXPECT_EQ(admitting("tts_speak", c.label, kEmbeddedPage), c.admitted ? kEmbedded : kNone)
        << '"' << c.label << '"';
    EXPECT_EQ(admitting("tts_speak", c.label, service), c.admitted ? kService | kDomain : kNone)
        << '"' << c.label << '"';
  }
  // The web view's label is matched against the (empty) web-view patterns
  // only, never against the window patterns.
  EXPECT_EQ(admitting("tts_speak", "kavro-game", service, "main"), kNone);
  EXPECT_EQ(admitting("tts_speak", "main", service, "kavro-game"), kService | kDomain);
}

TEST(CommandAccess, OriginsByGrant) {
  struct Case {
    std::string origin;
    std::uint64_t grants;
  };
  const std::string dotted_host = [] {
    std::string host(service_host);  // dots written as ideographic full stops
    for (std::size_t at; (at = host.find('.')) != std::string::npos;) {
      host.replace(at, 1, "\xe3\x80\x82");
    }
    return host;
  }();
  const Case cases[] = {
      {std::string(kEmbeddedPage), kEmbedded},
      {address("https://{svc}/"), kService | kDomain},
      {address("https://{svc}"), kService | kDomain},
      {address("https://{svc}/app/quillet?standalone=1&sv=1#x"), kService | kDomain},
      {address("https://{svc}:443/"), kService | kDomain},
      {address("https://{svc}:8443/"), kNone},
      {address("http://{svc}/"), kNone},
      {address("wss://{svc}/"), kNone},
      {address("https://{sib}/"), kSibling | kDomain},
      {address("https://a.b.{dom}/"), kDomain},
      {address("https://{dom}/"), kNone},
      {address("https://evil{dom}/"), kNone},
      {address("https://{dom}.evil.example/"), kNone},
      {address("https://{svc}.evil.example/"), kNone},
      {"https://example.com/", kNone},
      {address("https://user:pass@{svc}/"), kService | kDomain},
      {address("https://{svc}@evil.example/"), kNone},
      {"https://" + upper(service_host) + "/", kService | kDomain},
      {"https://" + dotted_host + "/", kService | kDomain},
      // A final dot is another origin to a browser; no grant names it.
      {address("https://{svc}./"), kNone},
      // Empty labels: the URL parser keeps them, no grant admits them.
      {address("https://.{dom}/"), kNone},
      {address("https://%2e{dom}/"), kNone},
      {address("https://a..{dom}/"), kNone},
      {"https://1.2.3.4/", kNone},
      {"https://127.0.0.1/", kNone},
      {"https://[::1]/", kNone},
      {address("https://evil.example\\@{svc}/"), kNone},
      {address("https://evil.example#@{svc}/"), kNone},
      {address("https://evil.example?@{svc}/"), kNone},
      {address("https://{svc}\\@evil.example/"), kService | kDomain},  // "\" ends the host
      // An embedded page's address given as a remote one passes no grant.
      {"kavro://localhost/index.html", kNone},
      {"about:blank", kNone},
      {"", kNone},
      {"not an address", kNone},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(admitting("tts_speak", "main", c.origin), c.grants) << c.origin;
    EXPECT_EQ(admitting("plugin:window|inner_size", "private-x", c.origin), c.grants) << c.origin;
  }
}

TEST(CommandAccess, ResultListsTheAdmittingGrantsInOrder) {
  const auto result =
      fw::check_command_access(tables(), "tts_speak", "main", "main", address("https://{svc}/"));
  ASSERT_TRUE(result);
  ASSERT_EQ(result.size(), 2u);
  std::vector<std::string> texts;
  for (const fw::CommandGrant& grant : result) {
    texts.push_back(std::get<fw::UrlPattern>(grant.context).text());
  }
  EXPECT_EQ(texts,
            (std::vector<std::string>{address("https://{svc}"), address("https://*.{dom}")}));
  EXPECT_EQ(&*result.begin(), &(*tables().allowed.find("tts_speak"))[1]);

  const auto refused =
      fw::check_command_access(tables(), "tts_speak", "kavro-game", "", fw::embedded_pages);
  EXPECT_FALSE(refused);
  EXPECT_EQ(refused.size(), 0u);
  EXPECT_EQ(refused.begin(), refused.end());
}

// A table built by hand, for the rules that the shell's own tables leave
// unexercised: the denied table, web-view label patterns, more grants.
fw::CommandGrant grant(fw::OriginContext context, std::vector<std::string_view> windows,
                       std::vector<std::string_view> webviews = {}) {
  fw::CommandGrant g{
      .scope = {}, .window_labels = {}, .webview_labels = {}, .context = std::move(context)};
  for (auto text : windows) g.window_labels.push_back(*fw::LabelPattern::compile(text));
  for (auto text : webviews) g.webview_labels.push_back(*fw::LabelPattern::compile(text));
  return g;
}

fw::OriginContext remote(std::string_view text) {
  return *fw::UrlPattern::compile(text);
}

TEST(CommandAccess, OrderRulesOnAHandBuiltTable) {
  fw::CommandAccess access;
  // "b": the denied grant for one host refuses calls from it whatever the
  // labels; other hosts keep their allowed grants.
  ASSERT_TRUE(access.allowed.insert(
      "b", {grant(remote("https://*.example.com"), {"*"}), grant(fw::embedded_pages, {"*"})}));
  ASSERT_TRUE(access.denied.insert("b", {grant(remote("https://bad.example.com"), {"nothing"})}));
  // "a" (inserted out of order): web-view patterns admit on their own.
  ASSERT_TRUE(access.allowed.insert(
      "a", {grant(fw::embedded_pages, {"w"}, {"v-*"}), grant(fw::embedded_pages, {"x"}),
            grant(fw::embedded_pages, {}, {"v-1"})}));
  EXPECT_FALSE(access.allowed.insert("a", {}));
  ASSERT_EQ(access.allowed.size(), 2u);
  EXPECT_EQ(access.allowed.begin()->command, "a");

  auto mask = [&](std::string_view command, std::string_view window, std::string_view webview,
                  std::string_view origin) {
    return origin == kEmbeddedPage
               ? fw::check_command_access(access, command, window, webview, fw::embedded_pages)
                     .mask()
               : fw::check_command_access(access, command, window, webview, origin).mask();
  };
  EXPECT_EQ(mask("b", "any", "any", "https://bad.example.com/"), kNone);
  EXPECT_EQ(mask("b", "any", "any", "https://good.example.com/"), 0b01u);
  EXPECT_EQ(mask("b", "any", "any", kEmbeddedPage), 0b10u);
  EXPECT_EQ(mask("a", "w", "z", kEmbeddedPage), 0b001u);
  EXPECT_EQ(mask("a", "z", "v-1", kEmbeddedPage), 0b101u);
  EXPECT_EQ(mask("a", "x", "v-2", kEmbeddedPage), 0b011u);
  EXPECT_EQ(mask("a", "x", "v-2", "https://x.example.com/"), kNone);

  // Grants past the first 64 are never consulted.
  std::vector<fw::CommandGrant> many(65, grant(fw::embedded_pages, {"nobody"}));
  many.back() = grant(fw::embedded_pages, {"*"});
  ASSERT_TRUE(access.allowed.insert("many", std::move(many)));
  EXPECT_EQ(mask("many", "w", "v", kEmbeddedPage), kNone);
}

TEST(LabelPattern, RejectsUnsupportedGlobSyntax) {
  for (std::string_view text : {"main", "", "*", "kavro-vantor-*", "a*b*", "a:b/c_d"}) {
    const auto pattern = fw::LabelPattern::compile(text);
    ASSERT_TRUE(pattern) << text;
    EXPECT_EQ(pattern->text(), text);
  }
  for (std::string_view text : {"win?", "win[12]", "a]"}) {
    EXPECT_FALSE(fw::LabelPattern::compile(text)) << text;
  }
}

TEST(RefusalTexts, NameTheCallOrGroup) {
  EXPECT_EQ(fw::not_allowed_by_acl("plugin:tray|new"),
            "Command plugin:tray|new not allowed by ACL");
  EXPECT_EQ(fw::plugin_not_found("tray"), "plugin tray not found");
  EXPECT_EQ(fw::command_not_found("internal_toggle_devtools"),
            "Command internal_toggle_devtools not found");
}

}  // namespace

// The program's dispatcher without a window: names it leaves to the bridge,
// its table against the program's manifest, the commands that answer only
// the application's own page, and the order in which arguments are taken.
#include "src/commands/dispatch.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "framework/bridge.h"
#include "manifest/permissions.h"
#include "tests/unit/recorded_call.h"

namespace {

using json = nlohmann::json;
using kavro::testing::Answer;
using kavro::testing::make_call;

TEST(Dispatch, UnknownNamesAreLeftToTheBridge) {
  for (const char* name :
       {"tolva_set_options", "tolva_devtools", "tolva_private_window", "TTS_STOP", ""}) {
    Answer answer;
    auto call = make_call(name, json::object(), answer);
    EXPECT_FALSE(kavro::invoke_handler(std::move(call))) << name;
    // Not handled: the call is still the bridge's to answer.
    EXPECT_EQ(answer.count, 0) << name;
    call.reply.error("not found");
  }
}

// A page reaches a command only when the manifest permits it and the
// dispatcher's table runs it, so the two lists must agree: every handled
// command has its allow- and deny- permission in the program's manifest, and
// every permitted command without a handler is named below with the reason.
// The bridge answers a call of one of those "Command ... not found".
TEST(Dispatch, RunsEveryPermittedCommandButThreeAndNoOther) {
  struct Unhandled {
    std::string_view name;
    std::string_view why;
  };
  const Unhandled unhandled_by_design[] = {
      {"tolva_devtools", "the shell opens no web inspector for a page"},
      {"tolva_private_window", "the shell has no private browsing windows"},
      {"tolva_set_options", "the shell has no options that a page may set"},
  };

  const auto manifests = kavro::manifest::permission_manifests();
  const auto own = manifests.find(fw::app_manifest_id);
  ASSERT_NE(own, manifests.end());
  const auto program = kavro::manifest::program_commands();
  const std::set<std::string_view> permitted(program.begin(), program.end());
  std::set<std::string_view> handled;
  for (std::string_view name : kavro::handled_commands()) {
    EXPECT_TRUE(handled.insert(name).second) << name << " is in the table twice";
    EXPECT_TRUE(permitted.contains(name))
        << name << " has a handler but no permission in manifest/permissions.cpp";
    const std::vector<std::string> just_this{std::string(name)};
    const auto* allow = own->second.find(fw::permission_id(fw::PermissionKind::allow, name));
    ASSERT_NE(allow, nullptr) << name << " has no allow- permission";
    EXPECT_EQ(allow->allowed, just_this) << name;
    EXPECT_TRUE(allow->denied.empty()) << name;
    const auto* deny = own->second.find(fw::permission_id(fw::PermissionKind::deny, name));
    ASSERT_NE(deny, nullptr) << name << " has no deny- permission";
    EXPECT_EQ(deny->denied, just_this) << name;
    EXPECT_TRUE(deny->allowed.empty()) << name;
  }
  std::vector<std::string_view> unhandled;
  for (std::string_view name : permitted) {
    if (!handled.contains(name)) unhandled.push_back(name);
  }
  std::vector<std::string_view> expected;
  for (const auto& u : unhandled_by_design) {
    EXPECT_FALSE(u.why.empty()) << u.name;
    expected.push_back(u.name);
  }
  EXPECT_EQ(unhandled, expected);
}

// The commands that answer only the application's own page, each with the
// text its refusal carries; every other handled command answers any page
// that the access test let through.
TEST(Dispatch, OwnPageCommandsAndTheirRefusals) {
  const std::map<std::string_view, std::string_view> own_page_only = {
      {"kavro_app_ready", "ready: not the application's own page"},
      {"kavro_gate_open", "gate: not the application's own page"},
      {"kavro_gate_show", "gate: not the application's own page"},
      {"kavro_signin_forget_here", "no"},
      {"kavro_signin_mint", "no"},
      {"kavro_signin_share", "no"},
      {"kavro_signin_state", "no"},
  };
  for (std::string_view name : kavro::handled_commands()) {
    auto found = own_page_only.find(name);
    if (found == own_page_only.end()) {
      EXPECT_EQ(kavro::own_page_refusal(name), std::nullopt) << name;
    } else {
      EXPECT_EQ(kavro::own_page_refusal(name), found->second) << name;
    }
  }
}

TEST(Dispatch, ArgumentsAreTakenInTableOrder) {
  const auto before = fw::Reply::unanswered_count();
  struct Case {
    const char* name;
    json args;
    std::string want;
  };
  const Case cases[] = {
      {"tts_speak", json::object(),
       "invalid args `text` for command `tts_speak`: command tts_speak missing required key text"},
      {"tts_speak",
       {{"text", "hi"}, {"lang", 3}},
       "invalid args `lang` for command `tts_speak`: invalid type: integer `3`, expected a string"},
      {"tts_speak",
       {{"text", "hi"}, {"rate", "fast"}},
       "invalid args `rate` for command `tts_speak`: invalid type: string \"fast\", expected f64"},
      {"kavro_open_app_window",
       {{"url", nullptr}},
       "invalid args `url` for command `kavro_open_app_window`: invalid type: null, expected a "
       "string"},
      // Without a calling window the window comes first.
      {"kavro_gate_open", json::object(), "the caller is not a web-view window"},
      {"kavro_app_ready", json::object(), "the caller is not a web-view window"},
      {"kavro_signin_state", json::object(), "the caller is not a web-view window"},
  };
  for (const auto& c : cases) {
    Answer answer;
    auto call = make_call(c.name, c.args, answer);
    EXPECT_TRUE(kavro::invoke_handler(std::move(call))) << c.name;
    ASSERT_EQ(answer.count, 1) << c.name;
    EXPECT_EQ(answer.ok, false);
    EXPECT_EQ(answer.value, c.want) << c.name;
  }
  EXPECT_EQ(fw::Reply::unanswered_count(), before);
}

}  // namespace

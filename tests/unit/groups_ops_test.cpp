// The operation groups app, event, image, resources and webview without a
// display: which operations each registers, compared with its permission
// manifest; the event-name rule and emit_to's targets; images made from
// pixels and the resource table that names them to pages.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "framework/app_state.h"
#include "framework/groups/event_group.h"
#include "framework/groups/event_registry.h"
#include "framework/groups/groups.h"
#include "framework/groups/image.h"
#include "framework/groups/resources.h"
#include "manifest/context.h"

namespace {

using json = nlohmann::json;
using Names = std::set<std::string>;

// The operations a group's manifest names, from its allow- permissions.
Names manifest_operations(const fw::AppContext& ctx, const std::string& group) {
  Names ops;
  auto it = ctx.manifests.find("core:" + group);
  if (it == ctx.manifests.end()) return ops;
  for (const auto& [id, permission] : it->second.permissions) {
    for (const auto& op : permission.allowed) ops.insert(op);
  }
  return ops;
}

TEST(GroupsRegistered, EachGroupHasItsManifestsOperationsSaveTheNamedOnes) {
  auto ctx = kavro::manifest::app_context(kavro::manifest::compiled_assets());
  ASSERT_TRUE(ctx) << ctx.error();
  fw::AppState app;
  app.context = std::move(*ctx);
  fw::groups::register_standard_groups(app);

  struct Case {
    std::string group;
    Names left_out;
  };
  const std::vector<Case> cases = {
      {"app", {"register_listener", "remove_listener"}},
      {"event", {}},
      {"image", {}},
      {"resources", {}},
      {"webview", {"internal_toggle_devtools"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.group);
    Names want = manifest_operations(app.context, c.group);
    ASSERT_FALSE(want.empty());
    for (const auto& op : c.left_out) ASSERT_EQ(want.erase(op), 1u) << op;
    auto group = app.groups.find(c.group);
    ASSERT_NE(group, app.groups.end());
    Names got;
    for (const auto& [name, op] : group->second) got.insert(name);
    EXPECT_EQ(got, want);
  }
  // There is a tray manifest, but no tray group.
  EXPECT_FALSE(manifest_operations(app.context, "tray").empty());
  EXPECT_FALSE(app.groups.contains("tray"));
}

TEST(EventNames, LettersDigitsAndFourMarks) {
  for (std::string_view name : {"kavro://update-progress", "a", "Z9", "a_b-c/d:e"}) {
    EXPECT_TRUE(fw::groups::valid_event_name(name)) << name;
  }
  for (std::string_view name : {"", " ", "a b", "a.b", "ü", "a\n", "kavro://update-progress?"}) {
    EXPECT_FALSE(fw::groups::valid_event_name(name)) << name;
  }
  EXPECT_EQ(fw::groups::invalid_event_name_text("a\"b"),
            "invalid event name \"a\\\"b\": event names hold only ASCII letters, digits, `-`, "
            "`/`, `:` and `_`");
}

TEST(EmitTargets, ALabelTextOrKindAndLabel) {
  using fw::groups::EmitTarget;
  struct Case {
    json target;
    std::optional<EmitTarget> want;
  };
  const std::vector<Case> cases = {
      {"main", EmitTarget{false, "main"}},
      {{{"kind", "Any"}}, EmitTarget{true, ""}},
      {{{"kind", "Any"}, {"label", "main"}}, EmitTarget{true, ""}},
      {{{"kind", "AnyLabel"}, {"label", "private-x"}}, EmitTarget{false, "private-x"}},
      {{{"kind", "WebviewWindow"}, {"label", "main"}}, EmitTarget{false, "main"}},
      {{{"kind", "Window"}}, std::nullopt},
      {{{"label", "main"}}, std::nullopt},
      {{{"kind", "Window"}, {"label", 3}}, std::nullopt},
      {5, std::nullopt},
      {nullptr, std::nullopt},
      {json::array({"main"}), std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fw::groups::parse_emit_target(&c.target), c.want) << c.target.dump();
  }
  EXPECT_EQ(fw::groups::parse_emit_target(nullptr), std::nullopt);
}

TEST(Images, PixelsMustFillTheSize) {
  struct Case {
    std::size_t bytes;
    std::uint64_t width, height;
    std::string error;  // empty: made
  };
  const std::vector<Case> cases = {
      {4, 1, 1, ""},
      {2 * 3 * 4, 2, 3, ""},
      {16384 * 4, 16384, 1, ""},
      {3, 1, 1, "an image of 1x1 needs 4 RGBA bytes, not 3"},
      {8, 1, 1, "an image of 1x1 needs 4 RGBA bytes, not 8"},
      {0, 0, 1, "image width and height must be 1 to 16384"},
      {0, 1, 0, "image width and height must be 1 to 16384"},
      {4, 16385, 1, "image width and height must be 1 to 16384"},
      // A 4K screen's worth, and no more: the pixels are answered as a JSON
      // array many times their size.
      {3840 * 2160 * 4, 3840, 2160, ""},
      {0, 16384, 16384, "an image may have at most 8388608 pixels, not 268435456"},
      {0, 4097, 2048, "an image may have at most 8388608 pixels, not 8390656"},
      // A product that would wrap in 32 bits is refused by the side limit.
      {4, std::uint64_t(1) << 32, std::uint64_t(1) << 32,
       "image width and height must be 1 to 16384"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    std::vector<std::uint8_t> rgba(c.bytes, 7);
    auto image = fw::groups::make_image(rgba, c.width, c.height);
    if (c.error.empty()) {
      ASSERT_TRUE(image) << image.error();
      EXPECT_EQ(image->width, c.width);
      EXPECT_EQ(image->height, c.height);
      EXPECT_EQ(image->rgba, rgba);
    } else {
      ASSERT_FALSE(image);
      EXPECT_EQ(image.error(), c.error);
    }
  }
}

struct OtherResource : fw::groups::Resource {};

TEST(Resources, IdsAreNotReusedAndCloseReleases) {
  fw::groups::ResourceTable table;
  auto image = std::make_shared<fw::groups::Image>();
  std::weak_ptr<fw::groups::Image> watch = image;
  const auto a = table.add(std::move(image));
  const auto b = table.add(std::make_shared<OtherResource>());
  EXPECT_NE(a, b);
  EXPECT_NE(table.get<fw::groups::Image>(a), nullptr);
  // A resource of another kind is not found as an image.
  EXPECT_EQ(table.get<fw::groups::Image>(b), nullptr);
  EXPECT_NE(table.get<OtherResource>(b), nullptr);
  EXPECT_TRUE(table.close(a));
  EXPECT_TRUE(watch.expired());
  EXPECT_FALSE(table.close(a));
  EXPECT_EQ(table.get<fw::groups::Image>(a), nullptr);
  const auto c = table.add(std::make_shared<OtherResource>());
  EXPECT_NE(c, a);
  EXPECT_NE(c, b);
  EXPECT_EQ(fw::groups::resource_not_found(a), "resource id " + std::to_string(a) + " not found");
}

TEST(Resources, ADocumentUsesAndClosesOnlyWhatItMadeAndWhatIsTiedGoesAlong) {
  fw::groups::ResourceTable table;
  const fw::DocumentId mine = 7, theirs = 8;
  const auto menu = table.add(std::make_shared<OtherResource>(), mine);
  const auto item = table.add(std::make_shared<OtherResource>(), mine);
  const auto deeper = table.add(std::make_shared<OtherResource>(), mine);
  const auto own = table.add(std::make_shared<OtherResource>(), mine);
  const auto other = table.add(std::make_shared<OtherResource>(), theirs);
  const auto app = table.add(std::make_shared<OtherResource>());
  table.tie(menu, item);
  table.tie(item, deeper);
  // Another document's resource is tied in by mistake: never released here.
  table.tie(menu, other);
  EXPECT_EQ(table.get<OtherResource>(menu, theirs), nullptr);
  EXPECT_FALSE(table.close(menu, theirs));
  EXPECT_EQ(table.get<OtherResource>(other, mine), nullptr);
  EXPECT_NE(table.get<OtherResource>(app, mine), nullptr);
  EXPECT_NE(table.get<OtherResource>(app, theirs), nullptr);
  EXPECT_TRUE(table.close(menu, mine));
  EXPECT_EQ(table.get<OtherResource>(item, mine), nullptr);
  EXPECT_EQ(table.get<OtherResource>(deeper, mine), nullptr);
  EXPECT_NE(table.get<OtherResource>(own, mine), nullptr);
  EXPECT_NE(table.get<OtherResource>(other, theirs), nullptr);
  table.release_owned_by(mine);
  EXPECT_EQ(table.get<OtherResource>(own, mine), nullptr);
  table.release_owned_by(0);  // the application's own are not a document's
  EXPECT_EQ(table.size(), 2u);
}

// What the hooks heard, as text: "c" committed, "g<n>" gone, "r<n>" restored,
// with n counted from the first document.
struct Heard {
  std::vector<std::string> events;
  fw::DocumentId base = 0;
  fw::DocumentHooks hooks() {
    fw::DocumentHooks h;
    h.committed = [this](fw::WindowRecord&) { events.push_back("c"); };
    h.gone = [this](fw::WindowRecord&, fw::DocumentId d) {
      events.push_back("g" + std::to_string(d - base));
    };
    h.restored = [this](fw::WindowRecord&, fw::DocumentId d) {
      events.push_back("r" + std::to_string(d - base));
    };
    return h;
  }
};

std::string token(char c) {
  return std::string(32, c);
}

TEST(Documents, TheShownDocumentKeptRestoredAndGone) {
  fw::WindowRecord w(nullptr, "main");
  auto& docs = w.documents;
  Heard heard;
  docs.add_hooks(heard.hooks());
  EXPECT_EQ(docs.current(), 0u);
  docs.shown(w, token('a'));
  const fw::DocumentId a = docs.current();
  heard.base = a - 1;
  ASSERT_NE(a, 0u);
  ASSERT_NE(docs.shown_token(a), nullptr);
  EXPECT_EQ(*docs.shown_token(a), token('a'));
  EXPECT_EQ(docs.caller(w, token('a')), a);

  // Kept by the back-forward cache while b is shown, then given back.
  docs.hidden(w, token('a'), true);
  docs.committed(w);
  EXPECT_EQ(docs.current(), 0u);
  EXPECT_EQ(docs.shown_token(a), nullptr);
  docs.shown(w, token('b'));
  const fw::DocumentId b = docs.current();
  EXPECT_NE(b, a);
  docs.hidden(w, token('b'), false);  // not kept: gone with the next commit
  docs.committed(w);
  docs.shown(w, token('a'));
  EXPECT_EQ(docs.current(), a);
  EXPECT_EQ(heard.events, (std::vector<std::string>{"c", "g2", "c", "r1"}));

  // A late call of a gone document does not pass for a new one.
  EXPECT_EQ(docs.caller(w, token('b')), std::nullopt);
  docs.shown(w, token('b'));
  EXPECT_EQ(docs.current(), a);

  // The next document's news came before the commit (another process).
  heard.events.clear();
  docs.committed(w);
  docs.hidden(w, token('a'), false);
  EXPECT_EQ(heard.events, (std::vector<std::string>{"c", "g1"}));

  // A call of a document not heard of yet: the one shown now.
  const auto c = docs.caller(w, token('c'));
  ASSERT_TRUE(c);
  EXPECT_EQ(docs.current(), *c);

  heard.events.clear();
  docs.all_gone(w);
  EXPECT_EQ(docs.current(), 0u);
  EXPECT_EQ(heard.events, (std::vector<std::string>{"g" + std::to_string(*c - heard.base)}));
}

TEST(Documents, AtMostKMaxKeptDocumentsAreKept) {
  fw::WindowRecord w(nullptr, "main");
  auto& docs = w.documents;
  Heard heard;
  docs.add_hooks(heard.hooks());
  const std::string digits = "0123456789";
  for (std::size_t i = 0; i < fw::DocumentLifecycle::kMaxKept + 2; ++i) {
    docs.shown(w, token(digits[i]));
    if (i == 0) heard.base = docs.current() - 1;
    docs.committed(w);
  }
  // The two oldest went (before the commit that made room is told); the
  // newest kept one comes back.
  std::vector<std::string> want(fw::DocumentLifecycle::kMaxKept + 2, "c");
  want.insert(want.begin() + 4, "g1");
  want.insert(want.begin() + 6, "g2");
  EXPECT_EQ(heard.events, want);
  heard.events.clear();
  docs.shown(w, token(digits[fw::DocumentLifecycle::kMaxKept + 1]));
  EXPECT_EQ(heard.events, (std::vector<std::string>{"r6"}));
}

TEST(Documents, Tokens) {
  EXPECT_TRUE(fw::valid_document_token("0123456789abcdef0123456789abcdef"));
  for (const char* bad :
       {"", "0123456789abcdef0123456789abcde", "0123456789ABCDEF0123456789abcdef",
        "0123456789abcdef0123456789abcdef0", "0123456789abcdef\"23456789abcdef"}) {
    EXPECT_FALSE(fw::valid_document_token(bad)) << bad;
  }
}

}  // namespace

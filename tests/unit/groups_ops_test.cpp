// The operation groups app, event, image, resources and webview without a
// display: which operations each registers, compared with its permission
// manifest; the event-name rule and emit_to's targets; images made from
// pixels and the resource table that names them to pages.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "framework/app_state.h"
#include "framework/groups/event.h"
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

}  // namespace

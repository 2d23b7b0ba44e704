// The menu model without GTK: kind names, items counted at every place they
// stand, the depth bound, holders of a node and the search by id.
#include "framework/groups/menu_model.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using fw::groups::MenuKind;
using fw::groups::MenuNode;

std::shared_ptr<MenuNode> node(MenuKind kind, std::string id = {}) {
  auto n = std::make_shared<MenuNode>();
  n->kind = kind;
  n->id = std::move(id);
  return n;
}

std::vector<std::shared_ptr<MenuNode>> items(std::size_t count) {
  std::vector<std::shared_ptr<MenuNode>> out;
  for (std::size_t i = 0; i < count; ++i) out.push_back(node(MenuKind::MenuItem));
  return out;
}

TEST(MenuModel, KindNamesRoundTrip) {
  for (auto kind : {MenuKind::Menu, MenuKind::Submenu, MenuKind::MenuItem, MenuKind::Check,
                    MenuKind::Icon, MenuKind::Predefined}) {
    EXPECT_EQ(fw::groups::parse_menu_kind(fw::groups::menu_kind_name(kind)), kind);
  }
  EXPECT_FALSE(fw::groups::parse_menu_kind("menu"));
  EXPECT_EQ(fw::groups::has_no_items(MenuKind::Check), "a Check has no items");
}

// A submenu of 64 items stands 63 times in a menu: 63 * (1 + 64) = 4095
// items as a built menu shows them; once more and the menu holds too many.
TEST(MenuModel, ItemsCountAtEveryPlaceTheyStand) {
  auto menu = node(MenuKind::Menu);
  auto shared = node(MenuKind::Submenu);
  shared->place(0, items(64));
  menu->place(0, std::vector<std::shared_ptr<MenuNode>>(63, shared));
  EXPECT_TRUE(fw::groups::within_bounds(*shared));
  EXPECT_TRUE(fw::groups::within_bounds(*menu));
  menu->place(0, {shared});
  // Measured from the changed submenu too: its holder is over the bound.
  EXPECT_EQ(fw::groups::within_bounds(*shared).error(), "a menu cannot hold more than 4096 items");
  menu->take(0);
  EXPECT_TRUE(fw::groups::within_bounds(*shared));
}

TEST(MenuModel, DepthBound) {
  auto menu = node(MenuKind::Menu);
  MenuNode* deepest = menu.get();
  std::vector<std::shared_ptr<MenuNode>> chain;
  for (std::size_t level = 1; level < fw::groups::kMaxMenuDepth; ++level) {
    chain.push_back(node(MenuKind::Submenu));
    deepest->place(0, {chain.back()});
    deepest = chain.back().get();
  }
  deepest->place(0, items(1));
  EXPECT_TRUE(fw::groups::within_bounds(*deepest));
  auto below = node(MenuKind::Submenu);
  below->place(0, items(1));
  deepest->place(0, {below});
  EXPECT_EQ(fw::groups::within_bounds(*below).error(),
            "menu items cannot nest more than 32 levels deep");
}

TEST(MenuModel, HoldersAndSearch) {
  auto menu = node(MenuKind::Menu, "m");
  auto a = node(MenuKind::Submenu, "a");
  auto b = node(MenuKind::Submenu, "b");
  auto leaf = node(MenuKind::Check, "leaf");
  a->place(0, {leaf});
  b->place(0, {a, a});
  menu->place(0, {a, b});
  const auto above = fw::groups::holders(*leaf);
  EXPECT_EQ(above.size(), 4u);  // leaf, a, b and menu, each once
  EXPECT_EQ(fw::groups::find_item(*menu, "leaf"), leaf);
  EXPECT_EQ(fw::groups::find_item(*menu, "b"), b);
  EXPECT_EQ(fw::groups::find_item(*menu, "m"), nullptr);
  // A parent that goes takes itself out of its items' parents.
  b.reset();
  menu->take(1);
  EXPECT_EQ(fw::groups::holders(*leaf).size(), 3u);
}

}  // namespace

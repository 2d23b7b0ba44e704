// The menu model: menus, submenus and items as a tree of nodes kept as page
// resources, their kinds, and the bounds a tree keeps in items and depth.
// No GTK here: framework/groups/menu_widgets.h builds the menus on the
// screen from these nodes, and framework/groups/menu.cpp makes and changes
// them for the page.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/document.h"
#include "framework/error.h"
#include "framework/groups/resources.h"

namespace fw {
class WindowRecord;
}

namespace fw::groups {

enum class MenuKind { Menu, Submenu, MenuItem, Check, Icon, Predefined };

// "Menu", "Submenu", "MenuItem", "Check", "Icon" or "Predefined".
std::string_view menu_kind_name(MenuKind kind);
std::optional<MenuKind> parse_menu_kind(std::string_view name);

// The actions of predefined items.
inline constexpr std::array<std::string_view, 9> kPredefinedItems = {
    "Separator", "Copy", "Cut", "Paste", "SelectAll", "Undo", "Redo", "CloseWindow", "Quit"};

// The most items a menu or submenu may hold, counted at every depth and at
// every place where one stands, as a menu built from it shows them. The same
// submenu may stand in many places (twice in a submenu that itself stands
// twice in another, and so on), so without a bound a few calls could ask for
// more items than the GTK thread can ever search or build.
inline constexpr std::size_t kMaxMenuItems = 4096;
// The most levels of items below a menu or submenu (a menu's own items are
// its first level): GTK builds, shows and destroys nested menus one level
// deeper on its stack for each.
inline constexpr std::size_t kMaxMenuDepth = 32;

std::string too_many_items();
std::string too_deep();
// The refusal of items for a kind that holds none.
std::string has_no_items(MenuKind kind);

struct MenuNode : Resource {
  MenuNode() = default;
  MenuNode(const MenuNode&) = delete;
  MenuNode& operator=(const MenuNode&) = delete;
  ~MenuNode() override {
    for (const auto& item : items) item->forget_parent(this);
  }

  MenuKind kind = MenuKind::MenuItem;
  std::uint64_t rid = 0;
  std::string id;
  std::string text;
  bool enabled = true;
  bool checked = false;
  std::string accelerator;
  std::optional<std::uint64_t> icon_image;  // an image resource id
  std::string icon_name;
  std::string predefined;
  // Menu and Submenu only; changed through place() and take() alone, which
  // keep `parents` of the items right.
  std::vector<std::shared_ptr<MenuNode>> items;
  // The nodes whose items hold this one, once for each place. A parent holds
  // its items, and takes itself out of their lists when it goes.
  std::vector<const MenuNode*> parents;
  // The page callback of the page that made the node, run while the
  // document that made it is the one its web view shows.
  std::uint64_t handler = 0;
  std::weak_ptr<WindowRecord> owner;
  DocumentId document = 0;  // the document that made the node

  bool has_items() const { return kind == MenuKind::Menu || kind == MenuKind::Submenu; }

  // Puts `list` into the items at `at`.
  void place(std::size_t at, const std::vector<std::shared_ptr<MenuNode>>& list) {
    items.insert(items.begin() + std::ptrdiff_t(at), list.begin(), list.end());
    for (const auto& item : list) item->parents.push_back(this);
  }
  // Takes `count` items out from `at`.
  void take(std::size_t at, std::size_t count = 1) {
    const auto first = items.begin() + std::ptrdiff_t(at);
    const auto last = first + std::ptrdiff_t(count);
    for (auto it = first; it != last; ++it) (*it)->forget_parent(this);
    items.erase(first, last);
  }

 private:
  void forget_parent(const MenuNode* parent) {
    if (auto it = std::ranges::find(parents, parent); it != parents.end()) parents.erase(it);
  }
};

// `node` and every node that holds it at some depth.
std::vector<const MenuNode*> holders(const MenuNode& node);

// Fails when `changed`, or a node that holds it, holds too many items or
// nests too deep. Every node was within the bounds before `changed` was, so
// the walk goes no deeper than twice the depth bound.
Result<void> within_bounds(const MenuNode& changed);

// The first item with `id` below `in`, searched at any depth.
std::shared_ptr<MenuNode> find_item(const MenuNode& in, std::string_view id);

}  // namespace fw::groups

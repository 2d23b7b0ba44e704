// The menu model: kind names, the bounds of a menu tree and the search for
// an item by id.
#include "framework/groups/menu_model.h"

#include <fmt/format.h>

#include <unordered_map>
#include <unordered_set>

namespace fw::groups {
namespace {

constexpr std::array<std::string_view, 6> kKindNames = {"Menu",  "Submenu", "MenuItem",
                                                        "Check", "Icon",    "Predefined"};

// What a node holds: its items as kMaxMenuItems counts them (up to one past
// that bound), and how many levels of items lie below it (0 for an item).
struct Extent {
  std::size_t items = 0;
  std::size_t depth = 0;
};

// Each node is measured once (`measured`), however many places it stands in.
Extent extent(const MenuNode& node, std::unordered_map<const MenuNode*, Extent>& measured) {
  if (auto it = measured.find(&node); it != measured.end()) return it->second;
  Extent e;
  for (const auto& item : node.items) {
    const Extent below = extent(*item, measured);
    e.items = std::min(e.items + 1 + below.items, kMaxMenuItems + 1);
    e.depth = std::max(e.depth, below.depth + 1);
  }
  measured.emplace(&node, e);
  return e;
}

}  // namespace

std::string_view menu_kind_name(MenuKind kind) {
  return kKindNames[std::size_t(kind)];
}

std::optional<MenuKind> parse_menu_kind(std::string_view name) {
  for (std::size_t i = 0; i < kKindNames.size(); ++i) {
    if (kKindNames[i] == name) return MenuKind(i);
  }
  return std::nullopt;
}

std::string too_many_items() {
  return fmt::format("a menu cannot hold more than {} items", kMaxMenuItems);
}
std::string too_deep() {
  return fmt::format("menu items cannot nest more than {} levels deep", kMaxMenuDepth);
}
std::string has_no_items(MenuKind kind) {
  return fmt::format("a {} has no items", menu_kind_name(kind));
}

std::vector<const MenuNode*> holders(const MenuNode& node) {
  std::vector<const MenuNode*> out{&node};
  std::unordered_set<const MenuNode*> seen{&node};
  for (std::size_t i = 0; i < out.size(); ++i) {
    for (const MenuNode* parent : out[i]->parents) {
      if (seen.insert(parent).second) out.push_back(parent);
    }
  }
  return out;
}

Result<void> within_bounds(const MenuNode& changed) {
  std::unordered_map<const MenuNode*, Extent> measured;
  for (const MenuNode* node : holders(changed)) {
    const Extent e = extent(*node, measured);
    if (e.depth > kMaxMenuDepth) return std::unexpected(too_deep());
    if (e.items > kMaxMenuItems) return std::unexpected(too_many_items());
  }
  return {};
}

std::shared_ptr<MenuNode> find_item(const MenuNode& in, std::string_view id) {
  for (const auto& item : in.items) {
    if (item->id == id) return item;
    if (auto deeper = find_item(*item, id)) return deeper;
  }
  return nullptr;
}

}  // namespace fw::groups

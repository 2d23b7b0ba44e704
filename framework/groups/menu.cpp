// The menu group: the menu model as page resources, GTK context menus and
// window menu bars built from it, and activations sent back to the page
// (GTK thread).
#include "framework/groups/menu.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "framework/groups/event.h"
#include "framework/groups/image.h"
#include "framework/groups/menu_widgets.h"
#include "framework/groups/resources.h"
#include "framework/main_thread.h"
#include "framework/signal.h"

namespace fw::groups {
namespace {

using json = nlohmann::json;
using Result = std::expected<json, std::string>;

enum class Kind { Menu, Submenu, MenuItem, Check, Icon, Predefined };
constexpr std::array<std::string_view, 6> kKindNames = {"Menu",  "Submenu", "MenuItem",
                                                        "Check", "Icon",    "Predefined"};
constexpr std::array<std::string_view, 9> kPredefined = {
    "Separator", "Copy", "Cut", "Paste", "SelectAll", "Undo", "Redo", "CloseWindow", "Quit"};

std::string_view kind_name(Kind k) {
  return kKindNames[std::size_t(k)];
}

std::optional<Kind> parse_kind(std::string_view name) {
  for (std::size_t i = 0; i < kKindNames.size(); ++i) {
    if (kKindNames[i] == name) return Kind(i);
  }
  return std::nullopt;
}

// The most items a menu or submenu may hold, counted at every depth and at
// every place where one stands, as a menu built from it shows them. The same
// submenu may stand in many places (twice in a submenu that itself stands
// twice in another, and so on), so without a bound a few calls could ask for
// more items than the GTK thread can ever search or build.
constexpr std::size_t kMaxMenuItems = 4096;
// The most levels of items below a menu or submenu (a menu's own items are
// its first level): GTK builds, shows and destroys nested menus one level
// deeper on its stack for each.
constexpr std::size_t kMaxMenuDepth = 32;

std::string too_many_items() {
  return "a menu cannot hold more than " + std::to_string(kMaxMenuItems) + " items";
}
std::string too_deep() {
  return "menu items cannot nest more than " + std::to_string(kMaxMenuDepth) + " levels deep";
}

struct MenuNode : Resource {
  MenuNode() = default;
  MenuNode(const MenuNode&) = delete;
  MenuNode& operator=(const MenuNode&) = delete;
  ~MenuNode() override {
    for (const auto& item : items) item->forget_parent(this);
  }

  Kind kind = Kind::MenuItem;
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
  std::weak_ptr<WindowImpl> owner;
  DocumentId document = 0;  // the document that made the node

  // Whether the document that made the node is the one its web view shows.
  bool shown() const {
    if (document == 0) return true;
    auto w = owner.lock();
    return w && w->alive && w->documents.current() == document;
  }

  bool has_items() const { return kind == Kind::Menu || kind == Kind::Submenu; }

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

// Fails when `changed`, or a node that holds it, holds too many items or
// nests too deep. Every node was within the bounds before `changed` was, so
// the walk goes no deeper than twice the depth bound.
std::expected<void, std::string> within_bounds(const MenuNode& changed) {
  std::unordered_map<const MenuNode*, Extent> measured;
  for (const MenuNode* node : holders(changed)) {
    const Extent e = extent(*node, measured);
    if (e.depth > kMaxMenuDepth) return std::unexpected(too_deep());
    if (e.items > kMaxMenuItems) return std::unexpected(too_many_items());
  }
  return {};
}

std::string not_a(std::uint64_t rid, const json& kind) {
  return "resource id " + std::to_string(rid) + " is not a " +
         (kind.is_string() ? kind.get<std::string>() : kind.dump());
}

json triple(const MenuNode& n) {
  return json::array({n.rid, n.id, kind_name(n.kind)});
}
json pair(const MenuNode& n) {
  return json::array({n.rid, n.id});
}

struct MenuState {
  // Shown by every window that has no window menu of its own.
  std::shared_ptr<MenuNode> app_menu;
  struct WindowMenu {
    std::weak_ptr<WindowImpl> window;
    std::shared_ptr<MenuNode> menu;
  };
  std::vector<WindowMenu> window_menus;
};

// A GTK item of a menu bar, the node it shows, and its activation handler
// (none for a submenu's or a separator's item).
struct BarItem {
  const MenuNode* node;
  GtkWidget* widget;
  SignalConnection activation;
};

// A menu bar on the screen, and the GTK item of every node in it, so that a
// change of an item's text or state shows at once.
struct Bar {
  std::weak_ptr<WindowImpl> window;
  std::shared_ptr<MenuNode> menu;
  GtkWidget* widget = nullptr;  // the window's menu bar while it shows `menu`
  std::vector<BarItem> items;
  GtkAccelGroup* accels = nullptr;  // the shortcuts of `widget`'s items

  // The window it is shown in, while the bar is still there.
  std::shared_ptr<WindowImpl> live_window() const {
    auto w = window.lock();
    return w && w->alive && w->menu_bar == widget ? w : nullptr;
  }
};

class Menus : public std::enable_shared_from_this<Menus> {
 public:
  explicit Menus(AppState& app) : app_(app), table_(group_state<ResourceTable>(app)) {}

  // Runs `fn`, which may make nodes; when it fails, the nodes it made are
  // taken out of the resource table again, so that no half-made menu stays.
  template <class F>
  auto made_or_undone(F fn) {
    made_.clear();
    started_ = 0;
    auto result = fn();
    if (!result) {
      for (auto [rid, document] : made_) table_->close(rid, document);
    }
    made_.clear();
    return result;
  }

  // The places a gone document's menus held are cleared.
  void document_gone(DocumentId document);

  // The node named by `rid` (and `kind`, when the call carries one).
  std::expected<std::shared_ptr<MenuNode>, std::string> node_arg(const CommandCall& call) {
    auto rid = u64_arg(call, "rid");
    if (!rid) return std::unexpected(rid.error());
    auto node = table_->get<MenuNode>(*rid, call.document);
    if (!node) return std::unexpected(resource_not_found(*rid));
    if (const json* kind = json_get(call, "kind"); kind && !kind->is_null()) {
      if (!kind->is_string() || kind->get<std::string>() != kind_name(node->kind)) {
        return std::unexpected(not_a(*rid, *kind));
      }
    }
    return node;
  }

  std::expected<std::shared_ptr<MenuNode>, std::string> make(Kind kind, const json& options,
                                                             const CommandCall& call,
                                                             std::uint64_t handler) {
    // No call makes more nodes than a menu may hold (the precise bound is
    // checked once the menu stands).
    if (++started_ > kMaxMenuItems + 1) return std::unexpected(too_many_items());
    auto node = std::make_shared<MenuNode>();
    node->kind = kind;
    node->handler = handler;
    node->document = call.document;
    if (call.window) node->owner = call.window->impl();
    const json& o = options.is_object() ? options : json::object();
    std::vector<std::uint64_t> inline_rids;
    auto text = [&](const char* key) -> std::string {
      auto it = o.find(key);
      return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    auto flag = [&](const char* key, bool fallback) {
      auto it = o.find(key);
      return it != o.end() && it->is_boolean() ? it->get<bool>() : fallback;
    };
    node->text = text("text");
    node->enabled = flag("enabled", true);
    node->checked = flag("checked", false);
    node->accelerator = text("accelerator");
    report_unreadable_accelerator(node->accelerator);
    if (auto icon = o.find("icon"); icon != o.end()) {
      if (auto set = set_icon(*node, *icon); !set) return std::unexpected(set.error());
    }
    if (kind == Kind::Predefined) {
      auto item = o.find("item");
      std::string name;
      if (item != o.end() && item->is_string()) name = item->get<std::string>();
      if (item != o.end() && item->is_object() && !item->empty()) name = item->begin().key();
      if (std::ranges::find(kPredefined, name) == kPredefined.end()) {
        return std::unexpected("unknown predefined menu item `" + name + "`");
      }
      node->predefined = name;
      if (node->text.empty()) node->text = name;
    }
    if (auto items = o.find("items"); items != o.end() && !items->is_null()) {
      if (!node->has_items()) {
        return std::unexpected(std::string("a ") + std::string(kind_name(kind)) + " has no items");
      }
      auto made = entries(*node, *items, call, handler, &inline_rids);
      if (!made) return std::unexpected(made.error());
      node->place(0, *made);
    }
    node->rid = table_->add(node, call.document);
    made_.emplace_back(node->rid, call.document);
    // Closing the node releases the items made inline with it.
    for (auto rid : inline_rids) table_->tie(node->rid, rid);
    node->id = text("id").empty() ? std::to_string(node->rid) : text("id");
    return node;
  }

  // Entries for `parent`: existing objects as [rid, kind] or new settings
  // (whose new nodes' rids go to `made`).
  std::expected<std::vector<std::shared_ptr<MenuNode>>, std::string> entries(
      const MenuNode& parent, const json& list, const CommandCall& call, std::uint64_t handler,
      std::vector<std::uint64_t>* made) {
    if (!list.is_array()) {
      return std::unexpected(invalid_args_text("items", call.name, "expected a list"));
    }
    std::vector<std::shared_ptr<MenuNode>> out;
    const auto above = holders(parent);
    for (const auto& entry : list) {
      if (entry.is_array() && entry.size() == 2 && entry[0].is_number_unsigned() &&
          entry[1].is_string()) {
        const auto rid = entry[0].get<std::uint64_t>();
        auto node = table_->get<MenuNode>(rid, call.document);
        if (!node) return std::unexpected(resource_not_found(rid));
        if (entry[1].get<std::string>() != kind_name(node->kind)) {
          return std::unexpected(not_a(rid, entry[1]));
        }
        if (node->kind == Kind::Menu) return std::unexpected("a menu cannot go inside another one");
        if (std::ranges::find(above, node.get()) != above.end()) {
          return std::unexpected("a submenu cannot go inside itself");
        }
        out.push_back(std::move(node));
      } else if (entry.is_object()) {
        Kind kind = entry.contains("items")     ? Kind::Submenu
                    : entry.contains("item")    ? Kind::Predefined
                    : entry.contains("checked") ? Kind::Check
                    : entry.contains("icon")    ? Kind::Icon
                                                : Kind::MenuItem;
        auto node = make(kind, entry, call, handler);
        if (!node) return std::unexpected(node.error());
        made->push_back((*node)->rid);
        out.push_back(std::move(*node));
      } else {
        return std::unexpected(
            invalid_args_text("items", call.name, "expected [rid, kind] or item settings"));
      }
    }
    return out;
  }

  std::expected<void, std::string> set_icon(MenuNode& node, const json& icon) {
    if (icon.is_null()) {
      node.icon_image.reset();
      node.icon_name.clear();
    } else if (icon.is_number_unsigned()) {
      if (!table_->get<Image>(icon.get<std::uint64_t>(), node.document)) {
        return std::unexpected(resource_not_found(icon.get<std::uint64_t>()));
      }
      node.icon_image = icon.get<std::uint64_t>();
      node.icon_name.clear();
    } else if (icon.is_string()) {
      node.icon_name = icon.get<std::string>();
      node.icon_image.reset();
    } else {
      return std::unexpected(std::string("expected an image resource id, an icon name or null"));
    }
    return {};
  }

  std::shared_ptr<MenuNode> find(const MenuNode& in, std::string_view id) {
    for (const auto& item : in.items) {
      if (item->id == id) return item;
      if (auto deeper = find(*item, id)) return deeper;
    }
    return nullptr;
  }

  // A context menu of `menu`'s items, for the window `at`.
  GtkWidget* build(const std::shared_ptr<MenuNode>& menu, const std::shared_ptr<WindowImpl>& at) {
    GtkWidget* shell = gtk_menu_new();
    fill(GTK_MENU_SHELL(shell), *menu, at, nullptr);
    return shell;
  }

  // The window's own menu, else the app menu, else none; a menu shows
  // while the document that made it is the one shown.
  std::shared_ptr<MenuNode> menu_for(const std::shared_ptr<WindowImpl>& window) const {
    for (const auto& wm : state_.window_menus) {
      if (wm.window.lock() == window && wm.menu->shown()) return wm.menu;
    }
    return state_.app_menu && state_.app_menu->shown() ? state_.app_menu : nullptr;
  }
  // Gives every window the menu bar of menu_for(): shown, replaced or taken
  // away.
  void show_bars();
  // Builds anew each bar that shows `changed` (its items were changed).
  void rebuild(const MenuNode& changed);
  // Shows `node`'s text and state in each bar that holds it.
  void update_items(const MenuNode& node);

  AppState& app_;
  std::shared_ptr<ResourceTable> table_;
  MenuState state_;

 private:
  void fill(GtkMenuShell* shell, const MenuNode& menu, const std::shared_ptr<WindowImpl>& at,
            Bar* bar);
  void show_bar(Bar& bar, const std::shared_ptr<WindowImpl>& window);

  std::vector<Bar> bars_;
  // The rids made by the call under way (made_or_undone), with their
  // documents, and the nodes it has begun to make.
  std::vector<std::pair<std::uint64_t, DocumentId>> made_;
  std::size_t started_ = 0;
};

void Menus::document_gone(DocumentId document) {
  if (state_.app_menu && state_.app_menu->document == document) state_.app_menu.reset();
  std::erase_if(state_.window_menus,
                [&](const MenuState::WindowMenu& wm) { return wm.menu->document == document; });
  show_bars();
}

// What an activated GTK item stands for.
struct Activation {
  std::weak_ptr<MenuNode> node;
  std::weak_ptr<WindowImpl> window;  // the window the menu shows over or in
  std::weak_ptr<Menus> menus;
};

void run_predefined(const std::string& name, WindowImpl& w) {
  static constexpr std::array<std::pair<std::string_view, const char*>, 6> kEditing = {{
      {"Copy", WEBKIT_EDITING_COMMAND_COPY},
      {"Cut", WEBKIT_EDITING_COMMAND_CUT},
      {"Paste", WEBKIT_EDITING_COMMAND_PASTE},
      {"SelectAll", WEBKIT_EDITING_COMMAND_SELECT_ALL},
      {"Undo", WEBKIT_EDITING_COMMAND_UNDO},
      {"Redo", WEBKIT_EDITING_COMMAND_REDO},
  }};
  for (const auto& [key, command] : kEditing) {
    if (name == key) return webkit_web_view_execute_editing_command(w.webview, command);
  }
  if (name == "CloseWindow") return gtk_window_close(w.window);
  if (name == "Quit") quit_loop(*w.app, 0);
}

void on_activate(GtkMenuItem* item, const Activation& a) {
  auto node = a.node.lock();
  auto window = a.window.lock();
  if (!node || !window || !window->alive) return;
  if (node->kind == Kind::Check) {
    node->checked = gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item));
    // The same item in other windows' menu bars follows.
    if (auto menus = a.menus.lock()) menus->update_items(*node);
  }
  if (!node->predefined.empty()) return run_predefined(node->predefined, *window);
  auto owner = node->owner.lock();
  if (owner && owner->alive && node->handler && node->shown()) {
    run_page_callback(*owner, node->document, node->handler,
                      json(node->id).dump(-1, ' ', false, json::error_handler_t::replace));
  }
}

void Menus::fill(GtkMenuShell* shell, const MenuNode& menu, const std::shared_ptr<WindowImpl>& at,
                 Bar* bar) {
  for (const auto& node : menu.items) {
    GtkWidget* item = nullptr;
    SignalConnection activation;
    if (node->predefined == "Separator") {
      item = gtk_separator_menu_item_new();
    } else if (node->kind == Kind::Check) {
      item = gtk_check_menu_item_new_with_label(node->text.c_str());
      gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), node->checked);
    } else {
      item = gtk_menu_item_new_with_label(node->text.c_str());
    }
    if (node->predefined != "Separator") {
      const auto image =
          node->icon_image ? table_->get<Image>(*node->icon_image, node->document) : nullptr;
      set_item_icon(item, image.get(), node->icon_name);
      // A submenu's item opens its submenu; it has no action to run.
      if (node->kind != Kind::Submenu)
        set_item_accelerator(item, node->accelerator, bar ? bar->accels : nullptr);
    }
    gtk_widget_set_sensitive(item, node->enabled);
    if (node->kind == Kind::Submenu) {
      GtkWidget* submenu = gtk_menu_new();
      fill(GTK_MENU_SHELL(submenu), *node, at, bar);
      gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), submenu);
    } else if (node->predefined != "Separator") {
      activation = connect_signal(
          item, "activate", [a = Activation{node, at, weak_from_this()}](GtkMenuItem* activated) {
            on_activate(activated, a);
          });
    }
    if (bar) {
      bar->items.push_back({node.get(), item, std::move(activation)});
    } else {
      std::move(activation).detach();
    }
    gtk_widget_show(item);
    gtk_menu_shell_append(shell, item);
  }
}

void Menus::show_bar(Bar& bar, const std::shared_ptr<WindowImpl>& window) {
  bar.items.clear();
  GtkWidget* widget = gtk_menu_bar_new();
  bar.accels = bar_accelerators(widget, window->window);
  fill(GTK_MENU_SHELL(widget), *bar.menu, window, &bar);
  bar.widget = widget;
  set_menu_bar(*window, widget);
}

void Menus::show_bars() {
  std::erase_if(bars_, [](const Bar& b) { return !b.live_window(); });
  std::erase_if(state_.window_menus, [](const MenuState::WindowMenu& wm) {
    auto w = wm.window.lock();
    return !w || !w->alive;
  });
  for (const auto& [label, window] : app_.windows) {
    if (!window->alive) continue;
    auto want = menu_for(window);
    auto bar = std::ranges::find_if(bars_, [&](const Bar& b) { return b.window.lock() == window; });
    if (bar != bars_.end() && bar->menu == want) continue;
    if (!want) {
      if (bar == bars_.end()) continue;
      set_menu_bar(*window, nullptr);
      bars_.erase(bar);
      continue;
    }
    if (bar == bars_.end()) bar = bars_.insert(bars_.end(), Bar{window, want, nullptr, {}});
    bar->menu = want;
    show_bar(*bar, window);
  }
}

void Menus::rebuild(const MenuNode& changed) {
  const auto above = holders(changed);
  for (auto& bar : bars_) {
    auto window = bar.live_window();
    if (window && std::ranges::find(above, bar.menu.get()) != above.end()) {
      show_bar(bar, window);
    }
  }
}

void Menus::update_items(const MenuNode& node) {
  for (const auto& bar : bars_) {
    if (!bar.live_window()) continue;
    for (const auto& [n, item, activation] : bar.items) {
      if (n != &node) continue;
      if (node.predefined != "Separator") set_item_text(item, node.text);
      gtk_widget_set_sensitive(item, node.enabled);
      if (node.kind == Kind::Check) {
        // Setting the state activates the item; that is no user's choice.
        activation.block();
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), node.checked);
        activation.unblock();
      }
    }
  }
}

std::optional<std::pair<double, double>> position_arg(const json* at, int scale) {
  if (!at || !at->is_object()) return std::nullopt;
  const json* p = at;
  double divide = 1;
  if (auto l = at->find("Logical"); l != at->end()) p = &*l;
  if (auto ph = at->find("Physical"); ph != at->end()) {
    p = &*ph;
    divide = scale;
  }
  if (!p->is_object() || !p->contains("x") || !p->contains("y") || !(*p)["x"].is_number() ||
      !(*p)["y"].is_number()) {
    return std::nullopt;
  }
  return std::pair{(*p)["x"].get<double>() / divide, (*p)["y"].get<double>() / divide};
}

template <class F>
AppState::Operation on_node(const std::shared_ptr<Menus>& menus, F fn) {
  return [menus, fn](CommandCall&& call) {
    auto node = menus->node_arg(call);
    if (!node) return call.reply.error(node.error());
    answer(call, fn(**node, call));
  };
}

// The Menu named by `rid`, or none when `rid` is null (the place is
// cleared).
std::expected<std::shared_ptr<MenuNode>, std::string> menu_or_none(Menus& menus,
                                                                   const CommandCall& call,
                                                                   const char* not_a_menu) {
  if (const json* rid = json_get(call, "rid"); rid && rid->is_null()) {
    return std::shared_ptr<MenuNode>();
  }
  auto node = menus.node_arg(call);
  if (!node) return std::unexpected(node.error());
  if ((*node)->kind != Kind::Menu) return std::unexpected(std::string(not_a_menu));
  return *node;
}

Result need_items(const MenuNode& n) {
  if (n.has_items()) return nullptr;
  return std::unexpected(std::string("a ") + std::string(kind_name(n.kind)) + " has no items");
}

Result need_text(const MenuNode& n) {
  if (n.kind != Kind::Menu) return nullptr;
  return std::unexpected(std::string("a Menu has no text"));
}

}  // namespace

void register_menu_group(AppState& app) {
  auto menus = std::make_shared<Menus>(app);
  Operations ops;

  ops["new"] = [menus](CommandCall&& call) {
    auto kind_text = command_string_arg(call, "kind");
    if (!kind_text) return call.reply.error(kind_text.error());
    auto kind = parse_kind(*kind_text);
    if (!kind) return call.reply.error("unknown menu kind `" + *kind_text + "`");
    const json* handler = json_get(call, "handler");
    auto handler_id = command_opt_u64_arg(call, "handler", handler);
    if (!handler_id) return call.reply.error(handler_id.error());
    const json* options = json_get(call, "options");
    auto node =
        menus->made_or_undone([&]() -> std::expected<std::shared_ptr<MenuNode>, std::string> {
          auto made =
              menus->make(*kind, options ? *options : json(nullptr), call, handler_id->value_or(0));
          if (!made) return made;
          if (auto fits = within_bounds(**made); !fits) return std::unexpected(fits.error());
          return made;
        });
    if (!node) return call.reply.error(node.error());
    call.reply.ok(pair(**node));
  };
  ops["create_default"] = [menus](CommandCall&& call) {
    json options = {
        {"items",
         {{{"text", "File"},
           {"items", {{{"item", "CloseWindow"}, {"text", "Close Window"}}, {{"item", "Quit"}}}}},
          {{"text", "Edit"},
           {"items",
            {{{"item", "Undo"}},
             {{"item", "Redo"}},
             {{"item", "Separator"}},
             {{"item", "Cut"}},
             {{"item", "Copy"}},
             {{"item", "Paste"}},
             {{"item", "SelectAll"}, {"text", "Select All"}}}}}}}};
    auto node = menus->made_or_undone([&] { return menus->make(Kind::Menu, options, call, 0); });
    if (!node) return call.reply.error(node.error());
    call.reply.ok(pair(**node));
  };

  auto add_items = [menus](bool at_start, bool positioned) {
    return on_node(menus, [menus, at_start, positioned](MenuNode& n, CommandCall& call) -> Result {
      if (auto ok = need_items(n); !ok) return ok;
      std::size_t at = at_start ? 0 : n.items.size();
      if (positioned) {
        auto position = u64_arg(call, "position");
        if (!position) return std::unexpected(position.error());
        if (*position > n.items.size())
          return std::unexpected(std::string("position out of range"));
        at = *position;
      }
      const json* list = json_get(call, "items");
      std::vector<std::uint64_t> inline_rids;
      auto placed = menus->made_or_undone([&]() -> std::expected<void, std::string> {
        auto made = menus->entries(n, list ? *list : json(nullptr), call, n.handler, &inline_rids);
        if (!made) return std::unexpected(made.error());
        n.place(at, *made);
        if (auto fits = within_bounds(n); !fits) {
          n.take(at, made->size());
          return fits;
        }
        return {};
      });
      if (!placed) return std::unexpected(placed.error());
      for (auto rid : inline_rids) menus->table_->tie(n.rid, rid);
      menus->rebuild(n);
      return nullptr;
    });
  };
  ops["append"] = add_items(false, false);
  ops["prepend"] = add_items(true, false);
  ops["insert"] = add_items(false, true);
  ops["remove"] = on_node(menus, [menus](MenuNode& n, CommandCall& call) -> Result {
    if (auto ok = need_items(n); !ok) return ok;
    const json* item = json_get(call, "item");
    if (!item || !item->is_array() || item->empty() || !(*item)[0].is_number_unsigned()) {
      return std::unexpected(invalid_args_text("item", call.name, "expected [rid, kind]"));
    }
    const auto rid = (*item)[0].get<std::uint64_t>();
    auto target = menus->table_->get<MenuNode>(rid, call.document);
    if (target && item->size() > 1 && (*item)[1] != json(std::string(kind_name(target->kind)))) {
      return std::unexpected(not_a(rid, (*item)[1]));
    }
    auto it = std::ranges::find(n.items, target);
    if (!target || it == n.items.end())
      return std::unexpected(std::string("the item is not in the menu"));
    n.take(std::size_t(it - n.items.begin()));
    menus->rebuild(n);
    return nullptr;
  });
  ops["remove_at"] = on_node(menus, [menus](MenuNode& n, CommandCall& call) -> Result {
    if (auto ok = need_items(n); !ok) return ok;
    auto position = u64_arg(call, "position");
    if (!position) return std::unexpected(position.error());
    if (*position >= n.items.size()) return nullptr;
    auto removed = n.items[*position];
    n.take(*position);
    menus->rebuild(n);
    return triple(*removed);
  });
  ops["items"] = on_node(menus, [](MenuNode& n, CommandCall&) -> Result {
    if (auto ok = need_items(n); !ok) return ok;
    json list = json::array();
    for (const auto& item : n.items) list.push_back(triple(*item));
    return list;
  });
  ops["get"] = on_node(menus, [menus](MenuNode& n, CommandCall& call) -> Result {
    if (auto ok = need_items(n); !ok) return ok;
    auto id = command_string_arg(call, "id");
    if (!id) return std::unexpected(id.error());
    auto found = menus->find(n, *id);
    return found ? triple(*found) : json(nullptr);
  });
  ops["popup"] = [menus, s = &app](CommandCall&& call) {
    auto node = menus->node_arg(call);
    if (!node) return call.reply.error(node.error());
    if (auto ok = need_items(**node); !ok) return call.reply.error(ok.error());
    auto window = target_window(*s, call, "window");
    if (!window) return call.reply.error(window.error());
    WindowImpl& w = **window;
    auto at = position_arg(json_get(call, "at"), gtk_widget_get_scale_factor(GTK_WIDGET(w.window)));
    show_context_menu(menus->build(*node, *window), w, at);
    call.reply.ok(nullptr);
  };
  ops["set_as_app_menu"] = [menus](CommandCall&& call) {
    auto node = menu_or_none(*menus, call, "only a Menu can be the app menu");
    if (!node) return call.reply.error(node.error());
    auto before = std::exchange(menus->state_.app_menu, *node);
    menus->show_bars();
    call.reply.ok(before ? pair(*before) : json(nullptr));
  };
  ops["set_as_window_menu"] = [menus, s = &app](CommandCall&& call) {
    auto node = menu_or_none(*menus, call, "only a Menu can be a window menu");
    if (!node) return call.reply.error(node.error());
    auto window = target_window(*s, call, "window");
    if (!window) return call.reply.error(window.error());
    auto& list = menus->state_.window_menus;
    auto slot = std::ranges::find_if(
        list, [&](const MenuState::WindowMenu& wm) { return wm.window.lock() == *window; });
    std::shared_ptr<MenuNode> before;
    if (slot != list.end()) {
      before = slot->menu;
      list.erase(slot);
    }
    if (*node) list.push_back({*window, *node});
    menus->show_bars();
    call.reply.ok(before ? pair(*before) : json(nullptr));
  };
  for (const char* name : {"set_as_windows_menu_for_nsapp", "set_as_help_menu_for_nsapp"}) {
    ops[name] = on_node(menus, [](MenuNode&, CommandCall&) -> Result { return nullptr; });
  }
  ops["text"] = on_node(menus, [](MenuNode& n, CommandCall&) -> Result {
    if (auto ok = need_text(n); !ok) return ok;
    return n.text;
  });
  ops["set_text"] = on_node(menus, [menus](MenuNode& n, CommandCall& call) -> Result {
    if (auto ok = need_text(n); !ok) return ok;
    auto text = command_string_arg(call, "text");
    if (!text) return std::unexpected(text.error());
    n.text = std::move(*text);
    menus->update_items(n);
    return nullptr;
  });
  ops["is_enabled"] = on_node(menus, [](MenuNode& n, CommandCall&) -> Result {
    if (auto ok = need_text(n); !ok) return ok;
    return n.enabled;
  });
  ops["set_enabled"] = on_node(menus, [menus](MenuNode& n, CommandCall& call) -> Result {
    if (auto ok = need_text(n); !ok) return ok;
    auto on = bool_arg(call, "enabled");
    if (!on) return std::unexpected(on.error());
    n.enabled = *on;
    menus->update_items(n);
    return nullptr;
  });
  ops["is_checked"] = on_node(menus, [](MenuNode& n, CommandCall&) -> Result {
    if (n.kind != Kind::Check) return std::unexpected(std::string("not a Check item"));
    return n.checked;
  });
  ops["set_checked"] = on_node(menus, [menus](MenuNode& n, CommandCall& call) -> Result {
    if (n.kind != Kind::Check) return std::unexpected(std::string("not a Check item"));
    auto on = bool_arg(call, "checked");
    if (!on) return std::unexpected(on.error());
    n.checked = *on;
    menus->update_items(n);
    return nullptr;
  });
  ops["set_accelerator"] = on_node(menus, [menus](MenuNode& n, CommandCall& call) -> Result {
    if (auto ok = need_text(n); !ok) return ok;
    auto accelerator = command_opt_string_arg(call, "accelerator");
    if (!accelerator) return std::unexpected(accelerator.error());
    n.accelerator = accelerator->value_or("");
    report_unreadable_accelerator(n.accelerator);
    menus->rebuild(n);
    return nullptr;
  });
  ops["set_icon"] = on_node(menus, [menus](MenuNode& n, CommandCall& call) -> Result {
    if (n.kind != Kind::Icon) return std::unexpected(std::string("not an Icon item"));
    const json* icon = json_get(call, "icon");
    auto set = menus->set_icon(n, icon ? *icon : json(nullptr));
    if (!set) return std::unexpected(set.error());
    menus->rebuild(n);
    return nullptr;
  });
  // A window opened later shows the app menu from the start. A menu bar
  // shows while the document that made its menu is shown: it goes when
  // that document leaves its web view, comes back when the back-forward
  // cache gives the document back, and its place is cleared when the
  // document is gone.
  app.window_created.push_back(
      [weak = std::weak_ptr<Menus>(menus)](const std::shared_ptr<WindowImpl>& window) {
        window->documents.add_hooks({
            .committed =
                [weak](WindowImpl&) {
                  if (auto m = weak.lock()) m->show_bars();
                },
            .gone =
                [weak](WindowImpl&, DocumentId document) {
                  if (auto m = weak.lock()) m->document_gone(document);
                },
            .restored =
                [weak](WindowImpl&, DocumentId) {
                  if (auto m = weak.lock()) m->show_bars();
                },
        });
        if (auto m = weak.lock()) m->show_bars();
      });
  app.groups["menu"] = std::move(ops);
}

}  // namespace fw::groups

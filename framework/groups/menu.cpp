// The menu group's page operations: the "plugin:menu|..." handlers, which
// make menu nodes (framework/groups/menu_model.h) from the page's settings,
// change them, and show them through framework/groups/menu_widgets.h (GTK
// thread).
#include "framework/groups/menu.h"

#include <fmt/format.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "framework/groups/image.h"
#include "framework/groups/menu_model.h"
#include "framework/groups/menu_widgets.h"
#include "framework/groups/resources.h"

namespace fw::groups {
namespace {

using json = nlohmann::json;
std::string not_a(std::uint64_t rid, const json& kind) {
  return fmt::format("resource id {} is not a {}", rid,
                     kind.is_string() ? kind.get<std::string>() : kind.dump());
}

json triple(const MenuNode& n) {
  return json::array({n.rid, n.id, menu_kind_name(n.kind)});
}
json pair(const MenuNode& n) {
  return json::array({n.rid, n.id});
}

// The page's side of the menus: nodes made from a call's settings, named
// by their rid, and the menus on the screen that follow them.
class Menus {
 public:
  explicit Menus(AppState& app)
      : table_(group_state<ResourceTable>(app)),
        widgets_(std::make_shared<MenuWidgets>(app, table_)) {}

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

  // The node named by `rid` (and `kind`, when the call carries one).
  Result<std::shared_ptr<MenuNode>> node_arg(const CommandCall& call) {
    auto rid = u64_arg(call, "rid");
    if (!rid) return std::unexpected(rid.error());
    auto node = table_->get<MenuNode>(*rid, call.document);
    if (!node) return std::unexpected(resource_not_found(*rid));
    if (const json* kind = json_get(call, "kind"); kind && !kind->is_null()) {
      if (!kind->is_string() || kind->get<std::string>() != menu_kind_name(node->kind)) {
        return std::unexpected(not_a(*rid, *kind));
      }
    }
    return node;
  }

  Result<std::shared_ptr<MenuNode>> make(MenuKind kind, const json& options,
                                         const CommandCall& call, std::uint64_t handler) {
    // No call makes more nodes than a menu may hold (the precise bound is
    // checked once the menu stands).
    if (++started_ > kMaxMenuItems + 1) return std::unexpected(too_many_items());
    auto node = std::make_shared<MenuNode>();
    node->kind = kind;
    node->handler = handler;
    node->document = call.document;
    if (call.window) node->owner = call.window->record();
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
    if (kind == MenuKind::Predefined) {
      auto item = o.find("item");
      std::string name;
      if (item != o.end() && item->is_string()) name = item->get<std::string>();
      if (item != o.end() && item->is_object() && !item->empty()) name = item->begin().key();
      if (std::ranges::find(kPredefinedItems, name) == kPredefinedItems.end()) {
        return fail("unknown predefined menu item `{}`", name);
      }
      node->predefined = name;
      if (node->text.empty()) node->text = name;
    }
    if (auto items = o.find("items"); items != o.end() && !items->is_null()) {
      if (!node->has_items()) {
        return std::unexpected(has_no_items(kind));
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
  Result<std::vector<std::shared_ptr<MenuNode>>> entries(const MenuNode& parent, const json& list,
                                                         const CommandCall& call,
                                                         std::uint64_t handler,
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
        if (entry[1].get<std::string>() != menu_kind_name(node->kind)) {
          return std::unexpected(not_a(rid, entry[1]));
        }
        if (node->kind == MenuKind::Menu)
          return std::unexpected("a menu cannot go inside another one");
        if (std::ranges::find(above, node.get()) != above.end()) {
          return std::unexpected("a submenu cannot go inside itself");
        }
        out.push_back(std::move(node));
      } else if (entry.is_object()) {
        MenuKind kind = entry.contains("items")     ? MenuKind::Submenu
                        : entry.contains("item")    ? MenuKind::Predefined
                        : entry.contains("checked") ? MenuKind::Check
                        : entry.contains("icon")    ? MenuKind::Icon
                                                    : MenuKind::MenuItem;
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

  Result<void> set_icon(MenuNode& node, const json& icon) {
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

  std::shared_ptr<ResourceTable> table_;
  std::shared_ptr<MenuWidgets> widgets_;

 private:
  // The rids made by the call under way (made_or_undone), with their
  // documents, and the nodes it has begun to make.
  std::vector<std::pair<std::uint64_t, DocumentId>> made_;
  std::size_t started_ = 0;
};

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
    reply_result(call, fn(**node, call));
  };
}

// The Menu named by `rid`, or none when `rid` is null (the place is
// cleared).
Result<std::shared_ptr<MenuNode>> menu_or_none(Menus& menus, const CommandCall& call,
                                               const char* not_a_menu) {
  if (const json* rid = json_get(call, "rid"); rid && rid->is_null()) {
    return std::shared_ptr<MenuNode>();
  }
  auto node = menus.node_arg(call);
  if (!node) return std::unexpected(node.error());
  if ((*node)->kind != MenuKind::Menu) return std::unexpected(std::string(not_a_menu));
  return *node;
}

Result<json> need_items(const MenuNode& n) {
  if (n.has_items()) return nullptr;
  return std::unexpected(has_no_items(n.kind));
}

Result<json> need_text(const MenuNode& n) {
  if (n.kind != MenuKind::Menu) return nullptr;
  return std::unexpected(std::string("a Menu has no text"));
}

Result<json> need_check(const MenuNode& n) {
  if (n.kind == MenuKind::Check) return nullptr;
  return std::unexpected(std::string("not a Check item"));
}

// The two operations of a node's property: `get` answers it; `set` takes it
// from the argument `key` (read by `read`) and shows it at once in the menu
// bars. `need` refuses the nodes that have no such property.
template <class T, class Read>
void add_property(Operations& ops, const std::shared_ptr<Menus>& menus, const char* get,
                  const char* set, const char* key, T MenuNode::*field,
                  Result<json> (*need)(const MenuNode&), Read read) {
  ops[get] = on_node(menus, [field, need](MenuNode& n, CommandCall&) -> Result<json> {
    if (auto ok = need(n); !ok) return ok;
    return n.*field;
  });
  ops[set] = on_node(
      menus, [menus, key, field, need, read](MenuNode& n, CommandCall& call) -> Result<json> {
        if (auto ok = need(n); !ok) return ok;
        auto value = read(call, key);
        if (!value) return std::unexpected(value.error());
        n.*field = std::move(*value);
        menus->widgets_->update_items(n);
        return nullptr;
      });
}

}  // namespace

void register_menu_group(AppState& app) {
  auto menus = std::make_shared<Menus>(app);
  Operations ops;

  ops["new"] = [menus](CommandCall&& call) {
    auto kind_text = command_string_arg(call, "kind");
    if (!kind_text) return call.reply.error(kind_text.error());
    auto kind = parse_menu_kind(*kind_text);
    if (!kind) return call.reply.error(fmt::format("unknown menu kind `{}`", *kind_text));
    const json* handler = json_get(call, "handler");
    auto handler_id = command_opt_u64_arg(call, "handler", handler);
    if (!handler_id) return call.reply.error(handler_id.error());
    const json* options = json_get(call, "options");
    auto node = menus->made_or_undone([&]() -> Result<std::shared_ptr<MenuNode>> {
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
    auto node =
        menus->made_or_undone([&] { return menus->make(MenuKind::Menu, options, call, 0); });
    if (!node) return call.reply.error(node.error());
    call.reply.ok(pair(**node));
  };

  auto add_items = [menus](bool at_start, bool positioned) {
    return on_node(
        menus, [menus, at_start, positioned](MenuNode& n, CommandCall& call) -> Result<json> {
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
          auto placed = menus->made_or_undone([&]() -> Result<void> {
            auto made =
                menus->entries(n, list ? *list : json(nullptr), call, n.handler, &inline_rids);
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
          menus->widgets_->rebuild(n);
          return nullptr;
        });
  };
  ops["append"] = add_items(false, false);
  ops["prepend"] = add_items(true, false);
  ops["insert"] = add_items(false, true);
  ops["remove"] = on_node(menus, [menus](MenuNode& n, CommandCall& call) -> Result<json> {
    if (auto ok = need_items(n); !ok) return ok;
    const json* item = json_get(call, "item");
    if (!item || !item->is_array() || item->empty() || !(*item)[0].is_number_unsigned()) {
      return std::unexpected(invalid_args_text("item", call.name, "expected [rid, kind]"));
    }
    const auto rid = (*item)[0].get<std::uint64_t>();
    auto target = menus->table_->get<MenuNode>(rid, call.document);
    if (target && item->size() > 1 &&
        (*item)[1] != json(std::string(menu_kind_name(target->kind)))) {
      return std::unexpected(not_a(rid, (*item)[1]));
    }
    auto it = std::ranges::find(n.items, target);
    if (!target || it == n.items.end())
      return std::unexpected(std::string("the item is not in the menu"));
    n.take(std::size_t(it - n.items.begin()));
    menus->widgets_->rebuild(n);
    return nullptr;
  });
  ops["remove_at"] = on_node(menus, [menus](MenuNode& n, CommandCall& call) -> Result<json> {
    if (auto ok = need_items(n); !ok) return ok;
    auto position = u64_arg(call, "position");
    if (!position) return std::unexpected(position.error());
    if (*position >= n.items.size()) return nullptr;
    auto removed = n.items[*position];
    n.take(*position);
    menus->widgets_->rebuild(n);
    return triple(*removed);
  });
  ops["items"] = on_node(menus, [](MenuNode& n, CommandCall&) -> Result<json> {
    if (auto ok = need_items(n); !ok) return ok;
    json list = json::array();
    for (const auto& item : n.items) list.push_back(triple(*item));
    return list;
  });
  ops["get"] = on_node(menus, [menus](MenuNode& n, CommandCall& call) -> Result<json> {
    if (auto ok = need_items(n); !ok) return ok;
    auto id = command_string_arg(call, "id");
    if (!id) return std::unexpected(id.error());
    auto found = find_item(n, *id);
    return found ? triple(*found) : json(nullptr);
  });
  ops["popup"] = [menus, s = &app](CommandCall&& call) {
    auto node = menus->node_arg(call);
    if (!node) return call.reply.error(node.error());
    if (auto ok = need_items(**node); !ok) return call.reply.error(ok.error());
    auto window = target_window(*s, call, "window");
    if (!window) return call.reply.error(window.error());
    WindowRecord& w = **window;
    auto at = position_arg(json_get(call, "at"), gtk_widget_get_scale_factor(GTK_WIDGET(w.window)));
    show_context_menu(menus->widgets_->context_menu(*node, *window), w, at);
    call.reply.ok(nullptr);
  };
  ops["set_as_app_menu"] = [menus](CommandCall&& call) {
    auto node = menu_or_none(*menus, call, "only a Menu can be the app menu");
    if (!node) return call.reply.error(node.error());
    auto before = std::exchange(menus->widgets_->places.app_menu, *node);
    menus->widgets_->show_bars();
    call.reply.ok(before ? pair(*before) : json(nullptr));
  };
  ops["set_as_window_menu"] = [menus, s = &app](CommandCall&& call) {
    auto node = menu_or_none(*menus, call, "only a Menu can be a window menu");
    if (!node) return call.reply.error(node.error());
    auto window = target_window(*s, call, "window");
    if (!window) return call.reply.error(window.error());
    auto& list = menus->widgets_->places.window_menus;
    auto slot = std::ranges::find_if(
        list, [&](const MenuPlaces::WindowMenu& wm) { return wm.window.lock() == *window; });
    std::shared_ptr<MenuNode> before;
    if (slot != list.end()) {
      before = slot->menu;
      list.erase(slot);
    }
    if (*node) list.push_back({*window, *node});
    menus->widgets_->show_bars();
    call.reply.ok(before ? pair(*before) : json(nullptr));
  };
  for (const char* name : {"set_as_windows_menu_for_nsapp", "set_as_help_menu_for_nsapp"}) {
    ops[name] = on_node(menus, [](MenuNode&, CommandCall&) -> Result<json> { return nullptr; });
  }
  add_property(ops, menus, "text", "set_text", "text", &MenuNode::text, need_text,
               command_string_arg);
  add_property(ops, menus, "is_enabled", "set_enabled", "enabled", &MenuNode::enabled, need_text,
               bool_arg);
  add_property(ops, menus, "is_checked", "set_checked", "checked", &MenuNode::checked, need_check,
               bool_arg);
  ops["set_accelerator"] = on_node(menus, [menus](MenuNode& n, CommandCall& call) -> Result<json> {
    if (auto ok = need_text(n); !ok) return ok;
    auto accelerator = command_opt_string_arg(call, "accelerator");
    if (!accelerator) return std::unexpected(accelerator.error());
    n.accelerator = accelerator->value_or("");
    report_unreadable_accelerator(n.accelerator);
    menus->widgets_->rebuild(n);
    return nullptr;
  });
  ops["set_icon"] = on_node(menus, [menus](MenuNode& n, CommandCall& call) -> Result<json> {
    if (n.kind != MenuKind::Icon) return std::unexpected(std::string("not an Icon item"));
    const json* icon = json_get(call, "icon");
    auto set = menus->set_icon(n, icon ? *icon : json(nullptr));
    if (!set) return std::unexpected(set.error());
    menus->widgets_->rebuild(n);
    return nullptr;
  });
  // A window opened later shows the app menu from the start. A menu bar
  // shows while the document that made its menu is shown: it goes when
  // that document leaves its web view, comes back when the back-forward
  // cache gives the document back, and its place is cleared when the
  // document is gone.
  app.window_created.push_back([weak = std::weak_ptr<MenuWidgets>(menus->widgets_)](
                                   const std::shared_ptr<WindowRecord>& window) {
    window->documents.add_hooks({
        .committed =
            [weak](WindowRecord&) {
              if (auto m = weak.lock()) m->show_bars();
            },
        .gone =
            [weak](WindowRecord&, DocumentId document) {
              if (auto m = weak.lock()) m->document_gone(document);
            },
        .restored =
            [weak](WindowRecord&, DocumentId) {
              if (auto m = weak.lock()) m->show_bars();
            },
    });
    if (auto m = weak.lock()) m->show_bars();
  });
  app.groups["menu"] = std::move(ops);
}

}  // namespace fw::groups

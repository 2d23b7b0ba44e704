// Menu bars and context menus built from the menu model, the activations
// of their items, icons and accelerators of items, menu bar shortcuts, and
// context menus shown over a window until they close (GTK thread).
#include "framework/groups/menu_widgets.h"

#include <fmt/format.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "framework/groups/accelerator.h"
#include "framework/groups/event_registry.h"
#include "framework/main_thread.h"
#include "framework/pixels.h"

namespace fw::groups {
namespace {

// The accelerator `text` names, as GTK takes it, or nothing.
std::optional<std::pair<guint, GdkModifierType>> gtk_accelerator(const std::string& text) {
  if (text.empty()) return std::nullopt;
  auto read = parse_accelerator(text);
  if (!read) return std::nullopt;
  const guint key = gdk_keyval_from_name(read->key.c_str());
  if (key == 0 || key == GDK_KEY_VoidSymbol) return std::nullopt;
  int mods = 0;
  if (read->ctrl) mods |= GDK_CONTROL_MASK;
  if (read->shift) mods |= GDK_SHIFT_MASK;
  if (read->alt) mods |= GDK_MOD1_MASK;
  if (read->super) mods |= GDK_SUPER_MASK;
  return std::pair{gdk_keyval_to_lower(key), GdkModifierType(mods)};
}

// The item's label: its child, or the label beside its icon.
GtkLabel* item_label(GtkWidget* item) {
  GtkWidget* child = gtk_bin_get_child(GTK_BIN(item));
  if (!child) return nullptr;
  if (GTK_IS_LABEL(child)) return GTK_LABEL(child);
  if (!GTK_IS_CONTAINER(child)) return nullptr;
  GtkLabel* found = nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(child));
  for (GList* l = children; l && !found; l = l->next) {
    if (GTK_IS_LABEL(l->data)) found = GTK_LABEL(l->data);
  }
  g_list_free(children);
  return found;
}

// The image's pixels at the size of a menu icon (kept in proportion), for
// the item's scale.
GtkWidget* image_icon(const Image& image, GtkWidget* item) {
  int width = 16, height = 16;
  gtk_icon_size_lookup(GTK_ICON_SIZE_MENU, &width, &height);
  const int scale = std::max(1, gtk_widget_get_scale_factor(item));
  // Only read while the scaled copy is made.
  Gobj<GdkPixbuf> pixels = Gobj<GdkPixbuf>::adopt(
      gdk_pixbuf_new_from_data(image.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, int(image.width),
                               int(image.height), int(image.width) * 4, nullptr, nullptr));
  const double fit =
      std::min(double(width * scale) / image.width, double(height * scale) / image.height);
  const int w = std::max(1, int(std::lround(image.width * fit)));
  const int h = std::max(1, int(std::lround(image.height * fit)));
  Gobj<GdkPixbuf> sized = Gobj<GdkPixbuf>::adopt(
      w == int(image.width) && h == int(image.height)
          ? gdk_pixbuf_copy(pixels.get())
          : gdk_pixbuf_scale_simple(pixels.get(), w, h, GDK_INTERP_BILINEAR));
  if (!sized) return nullptr;
  cairo_surface_t* surface = gdk_cairo_surface_create_from_pixbuf(sized.get(), scale, nullptr);
  GtkWidget* icon = gtk_image_new_from_surface(surface);
  cairo_surface_destroy(surface);
  return icon;
}

void on_context_menu_closed(GtkMenuShell* shell) {
  // Destroyed once the activation that closed it has run.
  Gobj<GtkWidget> held = Gobj<GtkWidget>::ref(GTK_WIDGET(shell));
  main_thread::queue([held] { gtk_widget_destroy(held.get()); });
}

bool has_items(GtkWidget* menu) {
  GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
  const bool any = children != nullptr;
  g_list_free(children);
  return any;
}

// What an activated GTK item stands for.
struct Activation {
  std::weak_ptr<MenuNode> node;
  std::weak_ptr<WindowRecord> window;  // the window the menu shows over or in
  std::weak_ptr<MenuWidgets> widgets;
};

void run_predefined(const std::string& name, WindowRecord& w) {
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
  if (node->kind == MenuKind::Check) {
    node->checked = gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item));
    // The same item in other windows' menu bars follows.
    if (auto widgets = a.widgets.lock()) widgets->update_items(*node);
  }
  if (!node->predefined.empty()) return run_predefined(node->predefined, *window);
  auto owner = node->owner.lock();
  if (owner && owner->alive && node->handler && is_shown(*node)) {
    run_page_callback(
        *owner, node->document, node->handler,
        nlohmann::json(node->id).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  }
}

}  // namespace

void report_unreadable_accelerator(const std::string& text) {
  if (text.empty()) return;
  if (auto read = parse_accelerator(text); !read) {
    fmt::print(stderr, "{}\n", accelerator_ignored_line(text, read.error().text()));
  }
}

void set_item_accelerator(GtkWidget* item, const std::string& text, GtkAccelGroup* group) {
  auto accel = gtk_accelerator(text);
  if (!accel) return;
  if (group) {
    // Shown by the item's accel label, which lists the item's accelerators.
    gtk_widget_add_accelerator(item, "activate", group, accel->first, accel->second,
                               GTK_ACCEL_VISIBLE);
  } else if (GtkLabel* label = item_label(item); label && GTK_IS_ACCEL_LABEL(label)) {
    gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), accel->first, accel->second);
  }
}

void set_item_icon(GtkWidget* item, const Image* image, const std::string& icon_name) {
  GtkWidget* icon = nullptr;
  if (image) {
    icon = image_icon(*image, item);
  } else if (!icon_name.empty() &&
             gtk_icon_theme_has_icon(gtk_icon_theme_get_default(), icon_name.c_str())) {
    icon = gtk_image_new_from_icon_name(icon_name.c_str(), GTK_ICON_SIZE_MENU);
  }
  GtkWidget* label = gtk_bin_get_child(GTK_BIN(item));
  if (icon && !label) {
    // gtk_image_new_* hands out a floating reference.
    g_object_ref_sink(icon);
    g_object_unref(icon);
  }
  if (!icon || !label) return;
  // The label moves into a box, after the icon; it keeps the room to the
  // right, where its accelerator is drawn.
  Gobj<GtkWidget> keep = Gobj<GtkWidget>::ref(label);
  gtk_container_remove(GTK_CONTAINER(item), label);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  gtk_box_pack_start(GTK_BOX(box), icon, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), label, TRUE, TRUE, 0);
  gtk_widget_show(icon);
  gtk_widget_show(label);
  gtk_widget_show(box);
  gtk_container_add(GTK_CONTAINER(item), box);
}

void set_item_text(GtkWidget* item, const std::string& text) {
  if (GtkLabel* label = item_label(item)) gtk_label_set_label(label, text.c_str());
}

GtkAccelGroup* bar_accelerators(GtkWidget* bar, GtkWindow* window) {
  auto group = Gobj<GtkAccelGroup>::adopt(gtk_accel_group_new());
  gtk_window_add_accel_group(window, group.get());
  GtkAccelGroup* accels = group.get();
  connect_signal(bar, "destroy",
                 [group = std::move(group), held = Gobj<GtkWindow>::ref(window)](GtkWidget*) {
                   gtk_window_remove_accel_group(held.get(), group.get());
                 })
      .detach();
  return accels;
}

bool show_context_menu(GtkWidget* menu, WindowRecord& w,
                       std::optional<std::pair<double, double>> at) {
  // The web view holds the menu from here on (the menu's floating reference
  // is the attachment's), so that every way it goes frees it.
  gtk_menu_attach_to_widget(GTK_MENU(menu), GTK_WIDGET(w.webview), nullptr);
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w.window));
  GdkRectangle rect{0, 0, 1, 1};
  bool placed = gdk && gtk_widget_get_mapped(GTK_WIDGET(w.window)) && has_items(menu);
  if (placed && at) {
    // `at` is in the page's coordinates: from the web view's top left
    // corner.
    int dx = 0, dy = 0;
    placed = gtk_widget_translate_coordinates(GTK_WIDGET(w.webview), GTK_WIDGET(w.window), 0, 0,
                                              &dx, &dy);
    rect.x = coordinate(at->first) + dx;
    rect.y = coordinate(at->second) + dy;
  } else if (placed) {
    // A page call is no input event, so GTK has no event to take the
    // pointer's place from: ask the pointer itself where it is.
    GdkDevice* pointer =
        gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(gdk)));
    double x = 0, y = 0;
    placed = pointer != nullptr;
    if (placed) gdk_window_get_device_position_double(gdk, pointer, &x, &y, nullptr);
    rect.x = coordinate(x);
    rect.y = coordinate(y);
  }
  if (!placed) {
    gtk_widget_destroy(menu);
    return false;
  }
  connect_signal(menu, "deactivate", on_context_menu_closed).detach();
  // A web view that goes (its window closed) takes its open menu along.
  connect_signal(w.webview, "destroy", [menu](GtkWidget*) { gtk_widget_destroy(menu); })
      .watch(menu)
      .detach();
  gtk_menu_popup_at_rect(GTK_MENU(menu), gdk, &rect, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST,
                         nullptr);
  // GTK gives up showing a menu that cannot grab the pointer and keyboard,
  // and then never closes it.
  if (!gtk_widget_get_visible(menu)) {
    gtk_widget_destroy(menu);
    return false;
  }
  return true;
}

bool is_shown(const MenuNode& node) {
  if (node.document == 0) return true;
  auto w = node.owner.lock();
  return w && w->alive && w->documents.current() == node.document;
}

std::shared_ptr<WindowRecord> MenuWidgets::Bar::live_window() const {
  auto w = window.lock();
  return w && w->alive && w->menu_bar == widget ? w : nullptr;
}

GtkWidget* MenuWidgets::context_menu(const std::shared_ptr<MenuNode>& menu,
                                     const std::shared_ptr<WindowRecord>& at) {
  GtkWidget* shell = gtk_menu_new();
  fill(GTK_MENU_SHELL(shell), *menu, at, nullptr);
  return shell;
}

// The window's own menu, else the app menu, else none; a menu shows while
// the document that made it is the one shown.
std::shared_ptr<MenuNode> MenuWidgets::menu_for(const std::shared_ptr<WindowRecord>& window) const {
  for (const auto& wm : places.window_menus) {
    if (wm.window.lock() == window && is_shown(*wm.menu)) return wm.menu;
  }
  return places.app_menu && is_shown(*places.app_menu) ? places.app_menu : nullptr;
}

void MenuWidgets::document_gone(DocumentId document) {
  if (places.app_menu && places.app_menu->document == document) places.app_menu.reset();
  std::erase_if(places.window_menus,
                [&](const MenuPlaces::WindowMenu& wm) { return wm.menu->document == document; });
  show_bars();
}

void MenuWidgets::fill(GtkMenuShell* shell, const MenuNode& menu,
                       const std::shared_ptr<WindowRecord>& at, Bar* bar) {
  for (const auto& node : menu.items) {
    GtkWidget* item = nullptr;
    SignalConnection activation;
    if (node->predefined == "Separator") {
      item = gtk_separator_menu_item_new();
    } else if (node->kind == MenuKind::Check) {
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
      if (node->kind != MenuKind::Submenu)
        set_item_accelerator(item, node->accelerator, bar ? bar->accels : nullptr);
    }
    gtk_widget_set_sensitive(item, node->enabled);
    if (node->kind == MenuKind::Submenu) {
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

void MenuWidgets::show_bar(Bar& bar, const std::shared_ptr<WindowRecord>& window) {
  bar.items.clear();
  GtkWidget* widget = gtk_menu_bar_new();
  bar.accels = bar_accelerators(widget, window->window);
  fill(GTK_MENU_SHELL(widget), *bar.menu, window, &bar);
  bar.widget = widget;
  set_menu_bar(*window, widget);
}

void MenuWidgets::show_bars() {
  std::erase_if(bars_, [](const Bar& b) { return !b.live_window(); });
  std::erase_if(places.window_menus, [](const MenuPlaces::WindowMenu& wm) {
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

void MenuWidgets::rebuild(const MenuNode& changed) {
  const auto above = holders(changed);
  for (auto& bar : bars_) {
    auto window = bar.live_window();
    if (window && std::ranges::find(above, bar.menu.get()) != above.end()) {
      show_bar(bar, window);
    }
  }
}

void MenuWidgets::update_items(const MenuNode& node) {
  for (const auto& bar : bars_) {
    if (!bar.live_window()) continue;
    for (const auto& [n, item, activation] : bar.items) {
      if (n != &node) continue;
      if (node.predefined != "Separator") set_item_text(item, node.text);
      gtk_widget_set_sensitive(item, node.enabled);
      if (node.kind == MenuKind::Check) {
        // Setting the state activates the item; that is no user's choice.
        activation.block();
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), node.checked);
        activation.unblock();
      }
    }
  }
}

}  // namespace fw::groups

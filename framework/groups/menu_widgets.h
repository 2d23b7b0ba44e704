// The GTK form of page menus (framework/groups/menu_model.h): context
// menus and the menu bars of windows built from the menu model, their
// items' icons, accelerators and activations, and showing a context menu
// over a window until it closes (GTK thread).
#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "framework/app_state.h"
#include "framework/groups/image.h"
#include "framework/groups/menu_model.h"
#include "framework/signal.h"

namespace fw::groups {

// Whether the document that made `node` is the one its web view shows; a
// node that no document made always is.
bool is_shown(const MenuNode& node);

// The menus that windows show as menu bars, as the page placed them.
struct MenuPlaces {
  // Shown by every window that has no window menu of its own.
  std::shared_ptr<MenuNode> app_menu;
  struct WindowMenu {
    std::weak_ptr<WindowRecord> window;
    std::shared_ptr<MenuNode> menu;
  };
  std::vector<WindowMenu> window_menus;
};

// The menus on the screen: each window's menu bar, following the places
// and the nodes it shows, and context menus. An activated item runs its
// predefined action or the page callback of the node.
class MenuWidgets : public std::enable_shared_from_this<MenuWidgets> {
 public:
  MenuWidgets(AppState& app, std::shared_ptr<ResourceTable> table)
      : app_(app), table_(std::move(table)) {}

  // Set by the page; show_bars() shows a change.
  MenuPlaces places;

  // A context menu of `menu`'s items, for the window `at`.
  GtkWidget* context_menu(const std::shared_ptr<MenuNode>& menu,
                          const std::shared_ptr<WindowRecord>& at);
  // Gives every window the menu bar of its window menu, else of the app
  // menu, while the document that made that menu is shown: shown, replaced
  // or taken away.
  void show_bars();
  // Builds anew each bar that shows `changed` (its items were changed).
  void rebuild(const MenuNode& changed);
  // Shows `node`'s text and state in each bar that holds it.
  void update_items(const MenuNode& node);
  // The places a gone document's menus held are cleared.
  void document_gone(DocumentId document);

 private:
  // A GTK item of a menu bar, the node it shows, and its activation handler
  // (none for a submenu's or a separator's item).
  struct BarItem {
    const MenuNode* node;
    GtkWidget* widget;
    SignalConnection activation;
  };
  // A menu bar on the screen, and the GTK item of every node in it, so that
  // a change of an item's text or state shows at once.
  struct Bar {
    std::weak_ptr<WindowRecord> window;
    std::shared_ptr<MenuNode> menu;
    GtkWidget* widget = nullptr;  // the window's menu bar while it shows `menu`
    std::vector<BarItem> items;
    GtkAccelGroup* accels = nullptr;  // the shortcuts of `widget`'s items

    // The window it is shown in, while the bar is still there.
    std::shared_ptr<WindowRecord> live_window() const;
  };

  std::shared_ptr<MenuNode> menu_for(const std::shared_ptr<WindowRecord>& window) const;
  void fill(GtkMenuShell* shell, const MenuNode& menu, const std::shared_ptr<WindowRecord>& at,
            Bar* bar);
  void show_bar(Bar& bar, const std::shared_ptr<WindowRecord>& window);

  AppState& app_;
  std::shared_ptr<ResourceTable> table_;
  std::vector<Bar> bars_;
};

// Logs one line on standard error when `text` (an item's accelerator, as a
// page set it) is not empty and cannot be read; the item then has none.
void report_unreadable_accelerator(const std::string& text);

// Shows the accelerator that `text` names beside `item`'s label. With a
// `group` (the accelerators of a menu bar's window), pressing it in that
// window activates the item as a click does; without one it is only shown.
// An empty or unreadable text does nothing.
void set_item_accelerator(GtkWidget* item, const std::string& text, GtkAccelGroup* group);

// Draws an icon before `item`'s label: the image's pixels when there is an
// image, else the theme's icon of that name when the theme has one.
void set_item_icon(GtkWidget* item, const Image* image, const std::string& icon_name);

// Sets the text of an item made by gtk_menu_item_new_with_label() or
// gtk_check_menu_item_new_with_label(), with or without an icon.
void set_item_text(GtkWidget* item, const std::string& text);

// The accelerators of `bar`, a menu bar about to be shown in `window`:
// active in that window until the bar is destroyed.
GtkAccelGroup* bar_accelerators(GtkWidget* bar, GtkWindow* window);

// Shows `menu` (a new GtkMenu) as a context menu over `w`'s web view: at
// `at` (logical pixels from the web view's top left corner) or, without it,
// at the pointer. The menu is destroyed once it closes (an item chosen or
// not), when the web view goes first, or at once when it cannot be shown
// (no items, the window not on the screen, no grab of the pointer).
// Answers whether it shows.
bool show_context_menu(GtkWidget* menu, WindowRecord& w,
                       std::optional<std::pair<double, double>> at);

}  // namespace fw::groups

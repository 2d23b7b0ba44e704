// The GTK side of page menus beyond building the items: an item's icon and
// accelerator, the keyboard shortcuts of a window's menu bar, and showing a
// context menu over a window until it closes (GTK thread).
#pragma once

#include <gtk/gtk.h>

#include <optional>
#include <string>
#include <utility>

#include "framework/app_state.h"
#include "framework/groups/image.h"

namespace fw::groups {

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
bool show_context_menu(GtkWidget* menu, WindowImpl& w, std::optional<std::pair<double, double>> at);

}  // namespace fw::groups

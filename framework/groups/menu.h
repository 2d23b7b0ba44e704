// The menu group ("menu"): menus, submenus and items kept as page resources
// (framework/groups/resources.h), shown as GTK context menus and as menu bars
// at the top of windows. The nodes and their bounds are the menu model
// (framework/groups/menu_model.h), their widgets its GTK form
// (framework/groups/menu_widgets.h); menu.cpp holds the operations below.
//
// An object is named by `rid` and `kind`: "Menu", "Submenu", "MenuItem",
// "Check", "Icon" or "Predefined". Answers name an item as the triple
// [rid, id, kind] and a menu as the pair [rid, id].
//
// Settings of a new object (`options` of new, or an entry of `items`):
//   {id?, text?, enabled?, checked?, accelerator?, icon?, item?, items?}
//   `id` defaults to the resource id as text; `item` is the predefined
//   action: "Separator", "Copy", "Cut", "Paste", "SelectAll", "Undo",
//   "Redo", "CloseWindow" or "Quit"; `items` (Menu, Submenu) holds entries
//   that are existing objects as [rid, kind] (the kind must be the object's)
//   or settings of new ones (whose kind follows from their keys: items ->
//   Submenu, item -> Predefined, checked -> Check, icon -> Icon, else
//   MenuItem). `icon` is an image's resource id, an icon name text, or null;
//   it is drawn before the item's text (an icon name only when the theme
//   has that icon). `accelerator` is a shortcut text such as "Ctrl+S"
//   (framework/groups/accelerator.h), drawn beside the item's text; in a
//   menu bar, pressing it while the bar's window has focus activates the
//   item as a click does. A text that cannot be read is kept, logged on one
//   line of standard error and otherwise ignored.
//
// Every object belongs to the document that made it (framework/document.h):
// only that document can name it (another's rid answers as an unknown one),
// and it is released with the document. Closing a menu or submenu
// (resources|close) also releases the items made inline with it.
//
// Operations:
//   new {kind, options, handler} -> [rid, id]. `handler` (a page callback
//     id) is run with the item's id when an item made by this call is
//     activated, in the web view that made it and only while it still
//     shows the same document. A call that fails makes nothing.
//   create_default -> [rid, id] of a menu with File and Edit submenus.
//   append, prepend {rid, kind, items}; insert {rid, kind, items, position}
//     -> null. A menu cannot go inside another one, nor a submenu inside
//     itself.
//   remove {rid, kind, item: [rid, kind]} -> null.
//   remove_at {rid, kind, position} -> the removed triple, or null.
//   items {rid, kind} -> [triple...]; get {rid, kind, id} -> triple or null
//     (searched at any depth).
//   popup {rid, kind, window, at} -> null; a context menu over the window
//     named `window` (null: the caller's), at `at` ({x, y} in logical pixels
//     of the window, or {Logical: {x, y}} / {Physical: {x, y}}) or, when
//     null, at the pointer. Nothing shows for a menu without items or over
//     a window that is not on the screen. The menu's widgets go when it
//     closes, whether an item was chosen or not, or with its window.
//   set_as_app_menu {rid}, set_as_window_menu {rid, window} -> the menu
//     that held that place before as [rid, id], or null; a null `rid`
//     clears the place. A menu in either place shows only while the
//     document that made it is the one its web view shows, and the place
//     is cleared when that document is gone. A window shows its window
//     menu, else the app menu,
//     as a menu bar above its web view, built anew when items are added or
//     removed and following text, enabled and checked changes at once. The
//     web view keeps the window's inner size for a window not yet shown;
//     one already on the screen keeps its size and the web view gives up
//     the bar's height.
//   set_as_windows_menu_for_nsapp, set_as_help_menu_for_nsapp {rid} -> null
//     (nothing on this desktop).
//   text {rid, kind} -> text; set_text {rid, kind, text} -> null.
//   is_enabled {rid, kind} -> boolean; set_enabled {rid, kind, enabled}.
//   is_checked {rid} -> boolean; set_checked {rid, checked} (Check items).
//   set_accelerator {rid, kind, accelerator: text or null} -> null.
//   set_icon {rid, kind, icon} -> null (Icon items).
//   Both show at once in the menu bars that hold the item.
#pragma once

#include "framework/groups/common.h"

namespace fw::groups {

void register_menu_group(AppState& app);

}  // namespace fw::groups

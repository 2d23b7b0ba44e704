// The window group ("window"): window, monitor and cursor state, and the
// maximize toggle of drag regions. `label` names a window (absent or null:
// the calling one).
// Positions and sizes are physical pixels: {x, y} and {width, height}.
// A monitor is {name, scaleFactor, position, size, workArea: {position,
// size}} or null.
//
// Queries:
//   get_all_windows -> the labels of all windows.
//   scale_factor {label} -> number.
//   inner_position / outer_position {label} -> the client area's / the frame's.
//   inner_size / outer_size {label} -> the client area's / the frame's.
//   is_fullscreen, is_minimized, is_maximized, is_focused, is_decorated,
//   is_resizable, is_maximizable, is_minimizable, is_closable, is_visible,
//   is_enabled, is_always_on_top {label} -> boolean. GTK keeps no
//   "minimizable" flag (always true); a window is maximizable when resizable.
//   title {label} -> text. theme {label} -> "dark" or "light".
//   current_monitor -> the calling window's monitor; primary_monitor;
//   monitor_from_point {x, y}; available_monitors -> list.
//   cursor_position -> {x, y}.
//   activity_name, scene_identifier {label} -> an error: windows have neither
//   on this desktop.
//   internal_toggle_maximize (no arguments) -> null; restores the calling
//     window when it is maximized and maximizes it otherwise; nothing for a
//     window that cannot be resized or is fullscreen.
// The group has no other operation: windows are changed only through the
// program's own commands.
//
// The group's page script (kDragRegionScript) makes elements with the
// attribute `data-fw-drag-region` drag regions: a primary-button press on
// one (or inside one) sends start_dragging, a double press
// internal_toggle_maximize; the press goes no further in the page.
#pragma once

#include <string_view>

#include "framework/groups/common.h"

namespace fw::groups {

extern const std::string_view kDragRegionScript;

void register_window_group(AppState& app);

}  // namespace fw::groups

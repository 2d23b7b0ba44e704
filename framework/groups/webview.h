// The web-view group ("webview"). Every window holds exactly one web view,
// made with the window, labelled like it and filling it. `label` names a
// web view (absent or null: the caller's); sizes and positions are in
// physical pixels unless said otherwise.
//
// Operations:
//   get_all_webviews -> [{label, windowLabel}] for every web view.
//   webview_position {label} -> {x, y}: its place in its window.
//   webview_size {label} -> {width, height}.
//   webview_show, webview_hide, set_webview_focus, webview_close {label} -> null.
//   set_webview_zoom {label, value: number > 0} -> null.
//   set_webview_size {label, value: {width, height}} -> null; logical pixels:
//     the window is resized so that its web view gets that size.
//   set_webview_background_color {label, color: [r, g, b, a?] or null} -> null;
//     0..255 each; null: opaque white.
//   set_webview_auto_resize {label, value: bool} -> null for true (a web view
//     always follows its window); false is refused.
//   print {label} -> null; the print dialog opens once the call is answered.
//   create_webview_window {options: {label, url?, title?, width?, height?,
//     visible?}} -> null once the window exists; `url` is an http(s)
//     address, or else a path among the application's own pages.
//   clear_all_browsing_data -> null once the application's website data
//     (cookies, storage, caches) is cleared.
//   create_webview, set_webview_position, reparent -> always refused: a web
//     view is made with its window, fills it and stays in it.
// The developer-tools toggle is not an operation of this group.
#pragma once

#include "framework/groups/common.h"

namespace fw::groups {

void register_webview_group(AppState& app);

}  // namespace fw::groups

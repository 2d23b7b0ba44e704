// The web-view group ("webview"). Every window holds one web view, labelled
// like its window. `label` names a web view (absent or null: the caller's).
//
// Operations:
//   get_all_webviews -> [{label, windowLabel}] for every web view.
//   webview_position {label} -> {x, y}: its place in its window, physical pixels.
//   webview_size {label} -> {width, height}, physical pixels.
//   webview_show, webview_hide, set_webview_focus, webview_close {label} -> null.
//   set_webview_zoom {label, value: number > 0} -> null.
//   clear_all_browsing_data -> null once the application's website data
//     (cookies, storage, caches) is cleared.
// The developer-tools toggle is not an operation of this group.
#pragma once

#include "framework/groups/common.h"

namespace fw::groups {

void register_webview_group(AppState& app);

}  // namespace fw::groups

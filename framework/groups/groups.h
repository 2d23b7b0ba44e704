// Registration of the framework's standard operation groups, which pages
// call as "plugin:<group>|<operation>".
#pragma once

#include "framework/app_state.h"

namespace fw::groups {

// Registers path, event, window, webview, app, resources, image and menu, in
// this order (while the application is built, before any window exists).
void register_standard_groups(AppState& app);

}  // namespace fw::groups

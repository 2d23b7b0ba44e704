// The app group ("app"): facts about the application and application-wide
// window actions.
//
// Operations (none take arguments unless named):
//   version, name, identifier -> the context's version, product name and
//                                application identifier, as texts.
//   framework_version         -> this framework's version (kFrameworkVersion).
//   bundle_type               -> the installation package kind the build
//                                recorded ("deb", "rpm", "appimage", "msi",
//                                "nsis"), or null.
//   supports_multiple_windows -> true.
//   app_hide, app_show        -> null; hides or shows every window.
//   default_window_icon       -> the context's window icon as a new image
//                                resource id (image group), or null.
//   fetch_data_store_identifiers -> [] (one shared data store here).
//   remove_data_store {uuid}  -> always an error: there are no others.
//   set_app_theme {theme}     -> null; "dark", "light" or null (the desktop's).
//   set_dock_visibility {visible} -> null; there is no dock on this desktop.
// register_listener and remove_listener are not operations of this group.
#pragma once

#include <string_view>

#include "framework/groups/common.h"

namespace fw::groups {

inline constexpr std::string_view kFrameworkVersion = "1.0.0";

void register_app_group(AppState& app);

}  // namespace fw::groups

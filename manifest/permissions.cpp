// The shell's permission data: the program's commands, the platform groups'
// operations and default sets, and the one capability's grants. Every
// permission identifier is derived from a command or operation name by
// fw::permission_id; nothing here spells one out.
#include "manifest/permissions.h"

#include <algorithm>
#include <array>
#include <utility>

#include "build_config.h"

namespace kavro::manifest {
namespace {

using Names = std::span<const std::string_view>;

constexpr std::array<std::string_view, 20> kProgramCommands = {
    "kavro_app_ready",
    "kavro_gate_open",
    "kavro_gate_show",
    "kavro_open_app_window",
    "kavro_open_window",
    "kavro_signin_forget",
    "kavro_signin_forget_here",
    "kavro_signin_mint",
    "kavro_signin_share",
    "kavro_signin_state",
    "kavro_update_begin",
    "kavro_update_chunk",
    "kavro_update_install",
    "kavro_window_ctl",
    "tolva_devtools",
    "tolva_private_window",
    "tolva_set_options",
    "tts_available",
    "tts_speak",
    "tts_stop",
};

// Each group's operations in key order, and the operations its default set
// allows, in the set's stored order.

constexpr std::array<std::string_view, 15> kAppOperations = {
    "app_hide",
    "app_show",
    "bundle_type",
    "default_window_icon",
    "fetch_data_store_identifiers",
    "framework_version",
    "identifier",
    "name",
    "register_listener",
    "remove_data_store",
    "remove_listener",
    "set_app_theme",
    "set_dock_visibility",
    "supports_multiple_windows",
    "version",
};
constexpr std::array<std::string_view, 8> kAppDefaults = {
    "version",           "name",
    "framework_version", "identifier",
    "bundle_type",       "register_listener",
    "remove_listener",   "supports_multiple_windows",
};

constexpr std::array<std::string_view, 4> kEventOperations = {"emit", "emit_to", "listen",
                                                              "unlisten"};
constexpr std::array<std::string_view, 4> kEventDefaults = {"listen", "unlisten", "emit",
                                                            "emit_to"};

constexpr std::array<std::string_view, 5> kImageOperations = {"from_bytes", "from_path", "new",
                                                              "rgba", "size"};
constexpr std::array<std::string_view, 5> kImageDefaults = {"new", "from_bytes", "from_path",
                                                            "rgba", "size"};

constexpr std::array<std::string_view, 22> kMenuOperations = {
    "append",
    "create_default",
    "get",
    "insert",
    "is_checked",
    "is_enabled",
    "items",
    "new",
    "popup",
    "prepend",
    "remove",
    "remove_at",
    "set_accelerator",
    "set_as_app_menu",
    "set_as_help_menu_for_nsapp",
    "set_as_window_menu",
    "set_as_windows_menu_for_nsapp",
    "set_checked",
    "set_enabled",
    "set_icon",
    "set_text",
    "text",
};
constexpr std::array<std::string_view, 22> kMenuDefaults = {
    "new",
    "append",
    "prepend",
    "insert",
    "remove",
    "remove_at",
    "items",
    "get",
    "popup",
    "create_default",
    "set_as_app_menu",
    "set_as_window_menu",
    "text",
    "set_text",
    "is_enabled",
    "set_enabled",
    "set_accelerator",
    "set_as_windows_menu_for_nsapp",
    "set_as_help_menu_for_nsapp",
    "is_checked",
    "set_checked",
    "set_icon",
};

constexpr std::array<std::string_view, 8> kPathOperations = {
    "basename", "dirname",   "extname", "is_absolute",
    "join",     "normalize", "resolve", "resolve_directory",
};
constexpr std::array<std::string_view, 8> kPathDefaults = {
    "resolve_directory", "resolve", "normalize", "join",
    "dirname",           "extname", "basename",  "is_absolute",
};

constexpr std::array<std::string_view, 1> kResourcesOperations = {"close"};
constexpr std::array<std::string_view, 1> kResourcesDefaults = {"close"};

constexpr std::array<std::string_view, 12> kTrayOperations = {
    "get_by_id",
    "new",
    "remove_by_id",
    "set_icon",
    "set_icon_as_template",
    "set_icon_with_as_template",
    "set_menu",
    "set_show_menu_on_left_click",
    "set_temp_dir_path",
    "set_title",
    "set_tooltip",
    "set_visible",
};
constexpr std::array<std::string_view, 12> kTrayDefaults = {
    "new",
    "get_by_id",
    "remove_by_id",
    "set_icon",
    "set_menu",
    "set_tooltip",
    "set_title",
    "set_visible",
    "set_temp_dir_path",
    "set_icon_as_template",
    "set_icon_with_as_template",
    "set_show_menu_on_left_click",
};

constexpr std::array<std::string_view, 18> kWebviewOperations = {
    "clear_all_browsing_data",
    "create_webview",
    "create_webview_window",
    "get_all_webviews",
    "internal_toggle_devtools",
    "print",
    "reparent",
    "set_webview_auto_resize",
    "set_webview_background_color",
    "set_webview_focus",
    "set_webview_position",
    "set_webview_size",
    "set_webview_zoom",
    "webview_close",
    "webview_hide",
    "webview_position",
    "webview_show",
    "webview_size",
};
constexpr std::array<std::string_view, 4> kWebviewDefaults = {
    "get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools"};

constexpr std::array<std::string_view, 78> kWindowOperations = {
    "activity_name",
    "available_monitors",
    "center",
    "close",
    "create",
    "current_monitor",
    "cursor_position",
    "destroy",
    "get_all_windows",
    "hide",
    "inner_position",
    "inner_size",
    "internal_toggle_maximize",
    "is_always_on_top",
    "is_closable",
    "is_decorated",
    "is_enabled",
    "is_focused",
    "is_fullscreen",
    "is_maximizable",
    "is_maximized",
    "is_minimizable",
    "is_minimized",
    "is_resizable",
    "is_visible",
    "maximize",
    "minimize",
    "monitor_from_point",
    "outer_position",
    "outer_size",
    "primary_monitor",
    "request_user_attention",
    "scale_factor",
    "scene_identifier",
    "set_always_on_bottom",
    "set_always_on_top",
    "set_background_color",
    "set_badge_count",
    "set_badge_label",
    "set_closable",
    "set_content_protected",
    "set_cursor_grab",
    "set_cursor_icon",
    "set_cursor_position",
    "set_cursor_visible",
    "set_decorations",
    "set_effects",
    "set_enabled",
    "set_focus",
    "set_focusable",
    "set_fullscreen",
    "set_icon",
    "set_ignore_cursor_events",
    "set_max_size",
    "set_maximizable",
    "set_min_size",
    "set_minimizable",
    "set_overlay_icon",
    "set_position",
    "set_progress_bar",
    "set_resizable",
    "set_shadow",
    "set_simple_fullscreen",
    "set_size",
    "set_size_constraints",
    "set_skip_taskbar",
    "set_theme",
    "set_title",
    "set_title_bar_style",
    "set_visible_on_all_workspaces",
    "show",
    "start_dragging",
    "start_resize_dragging",
    "theme",
    "title",
    "toggle_maximize",
    "unmaximize",
    "unminimize",
};
constexpr std::array<std::string_view, 28> kWindowDefaults = {
    "get_all_windows",    "scale_factor",
    "inner_position",     "outer_position",
    "inner_size",         "outer_size",
    "is_fullscreen",      "is_minimized",
    "is_maximized",       "is_focused",
    "is_decorated",       "is_resizable",
    "is_maximizable",     "is_minimizable",
    "is_closable",        "is_visible",
    "is_enabled",         "title",
    "current_monitor",    "primary_monitor",
    "monitor_from_point", "available_monitors",
    "cursor_position",    "theme",
    "is_always_on_top",   "activity_name",
    "scene_identifier",   "internal_toggle_maximize",
};

struct Group {
  std::string_view name;  // as in "plugin:<name>|..." and "core:<name>"
  Names operations;
  Names defaults;
};

// In the order of their manifest identifiers.
constexpr std::array<Group, 9> kGroups = {{
    {"app", kAppOperations, kAppDefaults},
    {"event", kEventOperations, kEventDefaults},
    {"image", kImageOperations, kImageDefaults},
    {"menu", kMenuOperations, kMenuDefaults},
    {"path", kPathOperations, kPathDefaults},
    {"resources", kResourcesOperations, kResourcesDefaults},
    {"tray", kTrayOperations, kTrayDefaults},
    {"webview", kWebviewOperations, kWebviewDefaults},
    {"window", kWindowOperations, kWindowDefaults},
}};

// The groups whose default sets the "core" set names, in the set's order.
constexpr std::array<std::string_view, 9> kCoreSetGroups = {
    "path", "event", "window", "webview", "app", "image", "resources", "menu", "tray"};

constexpr std::string_view kDefaultSetId = "default";

constexpr std::array<std::string_view, 3> kWindowLabelPatterns = {"main", "kavro-vantor-*",
                                                                  "private-*"};

std::string group_manifest_id(std::string_view group) {
  return std::string("core:").append(group);
}

fw::PermissionSet group_default_set(const Group& group) {
  fw::PermissionSet set{
      .identifier = std::string(kDefaultSetId), .description = {}, .permissions = {}};
  set.permissions.reserve(group.defaults.size());
  for (std::string_view operation : group.defaults) {
    set.permissions.push_back(fw::permission_id(fw::PermissionKind::allow, operation));
  }
  return set;
}

fw::PermissionManifest core_manifest() {
  fw::PermissionSet set{
      .identifier = std::string(kDefaultSetId), .description = {}, .permissions = {}};
  set.permissions.reserve(kCoreSetGroups.size());
  for (std::string_view group : kCoreSetGroups) {
    set.permissions.push_back(group_manifest_id(group).append(":").append(kDefaultSetId));
  }
  fw::PermissionManifest manifest;
  manifest.default_set = std::move(set);
  return manifest;
}

}  // namespace

std::span<const std::string_view> program_commands() {
  return kProgramCommands;
}

ManifestTable permission_manifests() {
  // Identifier order: "__app-acl__" < "core" < "core:app" < ... < "core:window",
  // so every insertion goes at the end.
  ManifestTable manifests;
  manifests.emplace_hint(manifests.end(), fw::app_manifest_id,
                         fw::command_manifest(kProgramCommands));
  manifests.emplace_hint(manifests.end(), "core", core_manifest());
  for (const Group& group : kGroups) {
    manifests.emplace_hint(manifests.end(), group_manifest_id(group.name),
                           fw::command_manifest(group.operations, group_default_set(group)));
  }
  return manifests;
}

std::vector<std::string> allowed_commands() {
  std::vector<std::string> commands(kProgramCommands.begin(), kProgramCommands.end());
  for (const Group& group : kGroups) {
    for (std::string_view operation : group.defaults) {
      commands.push_back(fw::plugin_command(group.name, operation));
    }
  }
  std::ranges::sort(commands);
  return commands;
}

std::optional<std::vector<fw::CommandGrant>> capability_grants() {
  std::vector<fw::LabelPattern> windows;
  windows.reserve(kWindowLabelPatterns.size());
  for (std::string_view text : kWindowLabelPatterns) {
    auto pattern = fw::LabelPattern::compile(text);
    if (!pattern) return std::nullopt;
    windows.push_back(std::move(*pattern));
  }

  const std::array<std::string, 3> origins = {
      std::string("https://").append(build::service_host),
      std::string("https://").append(build::sibling_host),
      std::string("https://*.").append(build::service_domain),
  };
  std::vector<fw::CommandGrant> grants;
  grants.reserve(1 + origins.size());
  grants.push_back(
      {.scope = {}, .window_labels = windows, .webview_labels = {}, .context = fw::embedded_pages});
  for (const std::string& text : origins) {
    auto pattern = fw::UrlPattern::compile(text);
    if (!pattern) return std::nullopt;
    grants.push_back({.scope = {},
                      .window_labels = windows,
                      .webview_labels = {},
                      .context = std::move(*pattern)});
  }
  return grants;
}

std::optional<fw::CommandAccess> command_access() {
  // Every entry carries the same grants: they are compiled once here and
  // copied, so each entry still owns its compiled patterns.
  auto grants = capability_grants();
  if (!grants) return std::nullopt;
  std::vector<std::string> commands = allowed_commands();

  fw::CommandAccess access;
  access.allowed.reserve(commands.size());
  for (std::string& command : commands) {
    if (!access.allowed.insert(std::move(command), *grants)) return std::nullopt;
  }
  return access;
}

}  // namespace kavro::manifest

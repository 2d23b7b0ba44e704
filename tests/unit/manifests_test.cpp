// Tests of the shell's permission manifests and command access tables against
// the lists they are meant to hold: identifiers, counts, default sets in
// stored order, the allowed commands and every entry's grants.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "build_config.h"
#include "framework/acl.h"
#include "manifest/context.h"
#include "manifest/permissions.h"

namespace {

using Ids = std::vector<std::string_view>;

const kavro::manifest::ManifestTable& manifests() {
  static const kavro::manifest::ManifestTable table = kavro::manifest::permission_manifests();
  return table;
}

struct ManifestCase {
  std::string_view id;
  std::size_t permissions;
  std::optional<Ids> default_set;
};

const ManifestCase kManifests[] = {
    {"__app-acl__", 40, std::nullopt},
    {"core", 0,
     Ids{"core:path:default", "core:event:default", "core:window:default", "core:webview:default",
         "core:app:default", "core:image:default", "core:resources:default", "core:menu:default",
         "core:tray:default"}},
    {"core:app", 30,
     Ids{"allow-version", "allow-name", "allow-framework-version", "allow-identifier",
         "allow-bundle-type", "allow-register-listener", "allow-remove-listener",
         "allow-supports-multiple-windows"}},
    {"core:event", 8, Ids{"allow-listen", "allow-unlisten", "allow-emit", "allow-emit-to"}},
    {"core:image", 10,
     Ids{"allow-new", "allow-from-bytes", "allow-from-path", "allow-rgba", "allow-size"}},
    {"core:menu", 44,
     Ids{"allow-new",
         "allow-append",
         "allow-prepend",
         "allow-insert",
         "allow-remove",
         "allow-remove-at",
         "allow-items",
         "allow-get",
         "allow-popup",
         "allow-create-default",
         "allow-set-as-app-menu",
         "allow-set-as-window-menu",
         "allow-text",
         "allow-set-text",
         "allow-is-enabled",
         "allow-set-enabled",
         "allow-set-accelerator",
         "allow-set-as-windows-menu-for-nsapp",
         "allow-set-as-help-menu-for-nsapp",
         "allow-is-checked",
         "allow-set-checked",
         "allow-set-icon"}},
    {"core:path", 16,
     Ids{"allow-resolve-directory", "allow-resolve", "allow-normalize", "allow-join",
         "allow-dirname", "allow-extname", "allow-basename", "allow-is-absolute"}},
    {"core:resources", 2, Ids{"allow-close"}},
    {"core:tray", 24,
     Ids{"allow-new", "allow-get-by-id", "allow-remove-by-id", "allow-set-icon", "allow-set-menu",
         "allow-set-tooltip", "allow-set-title", "allow-set-visible", "allow-set-temp-dir-path",
         "allow-set-icon-as-template", "allow-set-icon-with-as-template",
         "allow-set-show-menu-on-left-click"}},
    {"core:webview", 36,
     Ids{"allow-get-all-webviews", "allow-webview-position", "allow-webview-size",
         "allow-internal-toggle-devtools"}},
    {"core:window", 156, Ids{"allow-get-all-windows",    "allow-scale-factor",
                             "allow-inner-position",     "allow-outer-position",
                             "allow-inner-size",         "allow-outer-size",
                             "allow-is-fullscreen",      "allow-is-minimized",
                             "allow-is-maximized",       "allow-is-focused",
                             "allow-is-decorated",       "allow-is-resizable",
                             "allow-is-maximizable",     "allow-is-minimizable",
                             "allow-is-closable",        "allow-is-visible",
                             "allow-is-enabled",         "allow-title",
                             "allow-current-monitor",    "allow-primary-monitor",
                             "allow-monitor-from-point", "allow-available-monitors",
                             "allow-cursor-position",    "allow-theme",
                             "allow-is-always-on-top",   "allow-activity-name",
                             "allow-scene-identifier",   "allow-internal-toggle-maximize"}},
};

TEST(Manifests, IdentifiersCountsAndDefaultSets) {
  ASSERT_EQ(manifests().size(), std::size(kManifests));
  auto it = manifests().begin();
  for (const auto& expected : kManifests) {
    const auto& [id, manifest] = *it++;
    ASSERT_EQ(id, expected.id);
    EXPECT_EQ(manifest.permissions.size(), expected.permissions) << id;
    ASSERT_EQ(manifest.default_set.has_value(), expected.default_set.has_value()) << id;
    if (expected.default_set) {
      EXPECT_EQ(manifest.default_set->identifier, "default") << id;
      EXPECT_EQ(manifest.default_set->description, "") << id;
      EXPECT_EQ(
          manifest.default_set->permissions,
          std::vector<std::string>(expected.default_set->begin(), expected.default_set->end()))
          << id;
    }
    EXPECT_TRUE(manifest.permission_sets.empty()) << id;
    EXPECT_FALSE(manifest.scope_schema) << id;
  }
}

// Each permission names one command in one list, under the identifier the
// naming rule gives it, with its counterpart present; nothing else is set.
TEST(Manifests, EveryPermissionHasTheOneCommandShape) {
  for (const auto& [id, manifest] : manifests()) {
    for (const auto& [key, p] : manifest.permissions) {
      EXPECT_EQ(p.identifier, key);
      ASSERT_EQ(p.allowed.size() + p.denied.size(), 1u) << id << ' ' << key;
      const bool allow = !p.allowed.empty();
      const std::string& command = allow ? p.allowed[0] : p.denied[0];
      EXPECT_EQ(key, fw::permission_id(allow ? fw::PermissionKind::allow : fw::PermissionKind::deny,
                                       command));
      const auto other =
          fw::permission_id(allow ? fw::PermissionKind::deny : fw::PermissionKind::allow, command);
      EXPECT_TRUE(manifest.find(other)) << id << ' ' << other;
      EXPECT_FALSE(p.description || p.version || p.allowed_scope || p.denied_scope || p.platforms)
          << id << ' ' << key;
    }
    // Default sets name allow- permissions of their own manifest only.
    if (id != "core" && manifest.default_set) {
      for (const auto& member : manifest.default_set->permissions) {
        const auto* p = manifest.find(member);
        ASSERT_TRUE(p) << id << ' ' << member;
        EXPECT_FALSE(p->allowed.empty()) << id << ' ' << member;
      }
    }
  }
}

TEST(Manifests, SampleLookups) {
  const auto& app = manifests().at("__app-acl__");
  const auto* open = app.find("allow-kavro-open-window");
  ASSERT_TRUE(open);
  EXPECT_EQ(open->allowed, std::vector<std::string>{"kavro_open_window"});
  EXPECT_TRUE(open->denied.empty());
  const auto* stop = app.find("deny-tts-stop");
  ASSERT_TRUE(stop);
  EXPECT_EQ(stop->denied, std::vector<std::string>{"tts_stop"});
  EXPECT_TRUE(stop->allowed.empty());
  EXPECT_TRUE(app.find("deny-tts-speak"));
  ASSERT_TRUE(app.find("allow-kavro-signin-forget-here"));
  EXPECT_EQ(app.find("allow-kavro-signin-forget-here")->allowed[0], "kavro_signin_forget_here");
  EXPECT_TRUE(app.find("deny-kavro-signin-forget-here"));
  EXPECT_FALSE(app.find("allow-close"));
  EXPECT_FALSE(app.find("allow-kavro_open_window"));
  // All allow- permissions sort before all deny- ones.
  auto first_deny = std::ranges::find_if(
      app.permissions, [](const auto& e) { return e.first.starts_with("deny-"); });
  EXPECT_EQ(std::distance(app.permissions.begin(), first_deny), 20);

  struct Lookup {
    std::string_view manifest, id, command;
    bool in_default_set;
  };
  const Lookup lookups[] = {
      {"core:window", "allow-set-size", "set_size", false},
      {"core:window", "deny-close", "close", false},
      {"core:window", "allow-internal-toggle-maximize", "internal_toggle_maximize", true},
      {"core:app", "allow-framework-version", "framework_version", true},
      {"core:app", "deny-framework-version", "framework_version", false},
      {"core:app", "allow-app-hide", "app_hide", false},
      {"core:webview", "deny-webview-size", "webview_size", false},
      {"core:webview", "allow-create-webview-window", "create_webview_window", false},
      {"core:webview", "deny-internal-toggle-devtools", "internal_toggle_devtools", false},
      {"core:menu", "deny-popup", "popup", false},
      {"core:menu", "allow-set-as-help-menu-for-nsapp", "set_as_help_menu_for_nsapp", true},
      {"core:tray", "allow-set-icon-with-as-template", "set_icon_with_as_template", true},
      {"core:resources", "allow-close", "close", true},
      {"core:image", "allow-new", "new", true},
  };
  for (const auto& l : lookups) {
    const auto& manifest = manifests().at(std::string(l.manifest));
    const auto* p = manifest.find(l.id);
    ASSERT_TRUE(p) << l.manifest << ' ' << l.id;
    EXPECT_EQ(p->allowed.empty() ? p->denied[0] : p->allowed[0], l.command) << l.id;
    const auto& set = manifest.default_set->permissions;
    EXPECT_EQ(std::ranges::count(set, l.id), l.in_default_set ? 1 : 0) << l.manifest << ' ' << l.id;
  }
}

struct GroupCase {
  std::string_view group;
  Ids operations;
};

// The allowed commands as the capability lists them.
std::vector<std::string> expected_allowed_commands() {
  std::vector<std::string> names = {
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
  const GroupCase groups[] = {
      {"app",
       {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
        "supports_multiple_windows", "version", "framework_version"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}},
      {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
      {"menu",
       {"append",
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
        "text"}},
      {"path",
       {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
        "resolve_directory"}},
      {"resources", {"close"}},
      {"tray",
       {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
        "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path",
        "set_title", "set_tooltip", "set_visible"}},
      {"webview",
       {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
      {"window",
       {"activity_name",      "available_monitors", "current_monitor", "cursor_position",
        "get_all_windows",    "inner_position",     "inner_size",      "internal_toggle_maximize",
        "is_always_on_top",   "is_closable",        "is_decorated",    "is_enabled",
        "is_focused",         "is_fullscreen",      "is_maximizable",  "is_maximized",
        "is_minimizable",     "is_minimized",       "is_resizable",    "is_visible",
        "monitor_from_point", "outer_position",     "outer_size",      "primary_monitor",
        "scale_factor",       "scene_identifier",   "theme",           "title"}},
  };
  std::size_t platform = 0;
  for (const auto& g : groups) {
    for (auto op : g.operations)
      names.push_back("plugin:" + std::string(g.group) + "|" + std::string(op));
    platform += g.operations.size();
  }
  EXPECT_EQ(platform, 92u);
  std::ranges::sort(names);
  return names;
}

TEST(CommandAccessTables, AllowedCommandsInSortedOrder) {
  const auto access = kavro::manifest::command_access();
  ASSERT_TRUE(access);
  std::vector<std::string> names;
  for (const auto& entry : access->allowed) names.push_back(entry.command);
  EXPECT_EQ(names, expected_allowed_commands());
  EXPECT_EQ(names.size(), 112u);
  EXPECT_TRUE(access->denied.empty());
  EXPECT_TRUE(access->command_scopes.empty());
  EXPECT_TRUE(access->global_scopes.empty());
}

// The table is what the manifests' default sets resolve to: the program's
// allow- permissions, and for each member of the "core" set the commands that
// the named group's default set allows.
TEST(CommandAccessTables, AreTheResolvedDefaultSets) {
  std::set<std::string> resolved;
  for (const auto& [key, p] : manifests().at("__app-acl__").permissions) {
    resolved.insert(p.allowed.begin(), p.allowed.end());
  }
  for (const auto& member : manifests().at("core").default_set->permissions) {
    const std::string manifest_id = member.substr(0, member.rfind(':'));
    const auto& manifest = manifests().at(manifest_id);
    ASSERT_EQ(member.substr(member.rfind(':') + 1), manifest.default_set->identifier);
    for (const auto& id : manifest.default_set->permissions) {
      for (const auto& op : manifest.find(id)->allowed) {
        resolved.insert(fw::plugin_command(manifest_id.substr(5), op));
      }
    }
  }
  const auto access = kavro::manifest::command_access();
  ASSERT_TRUE(access);
  std::set<std::string> table;
  for (const auto& entry : access->allowed) table.insert(entry.command);
  EXPECT_EQ(table, resolved);
}

TEST(CommandAccessTables, EveryEntryHasTheFourGrantsInOrder) {
  const std::vector<std::string> labels = {"main", "kavro-vantor-*", "private-*"};
  const std::vector<std::string> origins = {
      "https://" + std::string(kavro::build::service_host),
      "https://" + std::string(kavro::build::sibling_host),
      "https://*." + std::string(kavro::build::service_domain),
  };
  const auto access = kavro::manifest::command_access();
  ASSERT_TRUE(access);
  for (const auto& [command, grants] : access->allowed) {
    ASSERT_EQ(grants.size(), 4u) << command;
    for (std::size_t i = 0; i < grants.size(); ++i) {
      const auto& grant = grants[i];
      if (i == 0) {
        EXPECT_TRUE(std::holds_alternative<fw::EmbeddedPages>(grant.context)) << command;
      } else {
        const auto* pattern = std::get_if<fw::UrlPattern>(&grant.context);
        ASSERT_TRUE(pattern) << command << " grant " << i + 1;
        EXPECT_EQ(pattern->text(), origins[i - 1]) << command;
      }
      std::vector<std::string> window_labels;
      for (const auto& p : grant.window_labels) window_labels.push_back(p.text());
      EXPECT_EQ(window_labels, labels) << command << " grant " << i + 1;
      EXPECT_TRUE(grant.webview_labels.empty()) << command;
      EXPECT_FALSE(grant.scope) << command;
    }
  }
}

TEST(AppContext, HoldsTheTablesAndKnowsItsOwnManifest) {
  const auto context = kavro::manifest::app_context(kavro::manifest::compiled_assets());
  ASSERT_TRUE(context) << context.error();
  EXPECT_TRUE(context->has_own_manifest);
  EXPECT_EQ(context->manifests.size(), 11u);
  EXPECT_TRUE(context->manifests.contains(fw::app_manifest_id));
  EXPECT_EQ(context->command_access.allowed.size(), 112u);
}

}  // namespace

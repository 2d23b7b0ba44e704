// The app group (GTK thread).
#include "framework/groups/app.h"

#include <gtk/gtk.h>

#include "framework/groups/image.h"

#ifndef FW_BUNDLE_TYPE
#define FW_BUNDLE_TYPE ""
#endif

namespace fw::groups {
namespace {

using json = nlohmann::json;

std::string version_text(const AppContext& ctx) {
  if (!ctx.settings.version.empty()) return ctx.settings.version;
  const SemVer& v = ctx.package.version;
  std::string text =
      std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
  if (!v.pre.empty()) text += "-" + v.pre;
  if (!v.build.empty()) text += "+" + v.build;
  return text;
}

void each_window(AppState& app, void (*fn)(GtkWidget*)) {
  for (auto& [label, w] : app.windows) {
    if (w->alive && w->window) fn(GTK_WIDGET(w->window));
  }
}

}  // namespace

void register_app_group(AppState& app) {
  AppState* s = &app;
  auto table = group_state<ResourceTable>(app);
  Operations ops;
  ops["version"] = [s](CommandCall&& call) { call.reply.ok(version_text(s->context)); };
  ops["name"] = [s](CommandCall&& call) {
    const AppContext& ctx = s->context;
    call.reply.ok(ctx.package.name.empty() ? ctx.settings.product_name : ctx.package.name);
  };
  ops["framework_version"] = [](CommandCall&& call) {
    call.reply.ok(std::string(kFrameworkVersion));
  };
  ops["identifier"] = [s](CommandCall&& call) { call.reply.ok(s->context.settings.identifier); };
  ops["bundle_type"] = [](CommandCall&& call) {
    std::string_view kind = FW_BUNDLE_TYPE;
    call.reply.ok(kind.empty() ? json(nullptr) : json(std::string(kind)));
  };
  ops["supports_multiple_windows"] = [](CommandCall&& call) { call.reply.ok(true); };
  ops["app_hide"] = [s](CommandCall&& call) {
    each_window(*s, gtk_widget_hide);
    call.reply.ok(nullptr);
  };
  ops["app_show"] = [s](CommandCall&& call) {
    each_window(*s, gtk_widget_show);
    call.reply.ok(nullptr);
  };
  ops["default_window_icon"] = [s, table](CommandCall&& call) {
    const WindowIcon& icon = s->context.default_window_icon;
    auto image = make_image({icon.rgba.begin(), icon.rgba.end()}, icon.width, icon.height);
    if (!image) return call.reply.ok(nullptr);
    call.reply.ok(table->add(std::make_shared<Image>(std::move(*image)), call.document));
  };
  ops["fetch_data_store_identifiers"] = [](CommandCall&& call) { call.reply.ok(json::array()); };
  ops["remove_data_store"] = [](CommandCall&& call) {
    call.reply.error("remove_data_store: the application has only its one shared data store");
  };
  ops["set_app_theme"] = [](CommandCall&& call) {
    auto theme = command_opt_string_arg(call, "theme");
    if (!theme) return call.reply.error(theme.error());
    GtkSettings* settings = gtk_settings_get_default();
    if (!settings) return call.reply.error("set_app_theme: no display settings");
    if (!*theme) {
      gtk_settings_reset_property(settings, "gtk-application-prefer-dark-theme");
    } else if (**theme == "dark" || **theme == "light") {
      g_object_set(settings, "gtk-application-prefer-dark-theme", gboolean(**theme == "dark"),
                   nullptr);
    } else {
      return call.reply.error(
          invalid_args_text("theme", call.name, "expected \"dark\" or \"light\""));
    }
    call.reply.ok(nullptr);
  };
  ops["set_dock_visibility"] = [](CommandCall&& call) { call.reply.ok(nullptr); };
  app.groups["app"] = std::move(ops);
}

}  // namespace fw::groups

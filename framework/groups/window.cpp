// The window group: queries and actions on GTK windows (GTK thread), and the
// drag-region page script.
#include "framework/groups/window.h"

#include <gtk/gtk.h>

#include <cctype>

#include "framework/main_thread.h"

namespace fw::groups {

const std::string_view kDragRegionScript = R"js(
(function () {
  'use strict';
  function inRegion(el) {
    for (; el && el.nodeType === 1; el = el.parentElement) {
      if (el.hasAttribute('data-fw-drag-region')) return true;
    }
    return false;
  }
  document.addEventListener('mousedown', function (e) {
    if (e.button !== 0 || !inRegion(e.target) || !window.__FW__) return;
    e.preventDefault();
    e.stopImmediatePropagation();
    var op = e.detail === 2 ? 'internal_toggle_maximize' : 'start_dragging';
    window.__FW__.invoke('plugin:window|' + op).catch(function () {});
  }, true);
})();
)js";

namespace {

using json = nlohmann::json;

int scale_of(const WindowImpl& w) { return gtk_widget_get_scale_factor(GTK_WIDGET(w.window)); }

GdkWindow* gdk_of(const WindowImpl& w) { return gtk_widget_get_window(GTK_WIDGET(w.window)); }

GdkWindowState state_of(const WindowImpl& w) {
  GdkWindow* g = gdk_of(w);
  return g ? gdk_window_get_state(g) : GdkWindowState(0);
}

json point(int x, int y, int scale) { return json{{"x", x * scale}, {"y", y * scale}}; }
json size(int width, int height, int scale) {
  return json{{"width", width * scale}, {"height", height * scale}};
}

json monitor_json(GdkMonitor* m) {
  if (!m) return nullptr;
  int scale = gdk_monitor_get_scale_factor(m);
  GdkRectangle geo, work;
  gdk_monitor_get_geometry(m, &geo);
  gdk_monitor_get_workarea(m, &work);
  const char* model = gdk_monitor_get_model(m);
  return json{{"name", model ? json(model) : json(nullptr)},
              {"scaleFactor", scale},
              {"position", point(geo.x, geo.y, scale)},
              {"size", size(geo.width, geo.height, scale)},
              {"workArea",
               {{"position", point(work.x, work.y, scale)},
                {"size", size(work.width, work.height, scale)}}}};
}

GdkMonitor* primary(GdkDisplay* d) {
  if (GdkMonitor* m = gdk_display_get_primary_monitor(d)) return m;
  return gdk_display_get_n_monitors(d) > 0 ? gdk_display_get_monitor(d, 0) : nullptr;
}

bool dark_theme() {
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return false;
  gboolean prefer_dark = FALSE;
  gchar* name = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name",
               &name, nullptr);
  Gstr owned(name);
  std::string lower = owned.str();
  for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
  return prefer_dark || lower.find("dark") != std::string::npos;
}

// An operation on the window named by `label` (or the caller's).
template <class F>
AppState::Operation on_window(AppState& app, F fn) {
  return [s = &app, fn](CommandCall&& call) {
    auto w = target_window(*s, call);
    if (!w) return call.reply.error(w.error());
    answer(call, fn(**w, call));
  };
}

using Result = std::expected<json, std::string>;

template <class F>
AppState::Operation query(AppState& app, F fn) {
  return on_window(app, [fn](WindowImpl& w, CommandCall&) -> Result { return fn(w); });
}

template <class F>
AppState::Operation action(AppState& app, F fn) {
  return on_window(app, [fn](WindowImpl& w, CommandCall&) -> Result {
    fn(w);
    return nullptr;
  });
}

// An action taking `value` of type bool.
template <class F>
AppState::Operation flag_action(AppState& app, F fn) {
  return on_window(app, [fn](WindowImpl& w, CommandCall& call) -> Result {
    auto on = bool_arg(call, "value");
    if (!on) return std::unexpected(on.error());
    fn(w, *on);
    return nullptr;
  });
}

void toggle_maximize(WindowImpl& w) {
  if (!gtk_window_get_resizable(w.window)) return;
  if (gtk_window_is_maximized(w.window)) {
    gtk_window_unmaximize(w.window);
  } else {
    gtk_window_maximize(w.window);
  }
}

}  // namespace

void register_window_group(AppState& app) {
  app.context.global_api_scripts.emplace_back(kDragRegionScript);
  AppState* s = &app;
  Operations ops;

  ops["get_all_windows"] = [s](CommandCall&& call) {
    json labels = json::array();
    for (const auto& [label, w] : s->windows) {
      if (w->alive) labels.push_back(label);
    }
    call.reply.ok(labels);
  };
  ops["scale_factor"] = query(app, [](WindowImpl& w) -> Result { return scale_of(w); });
  ops["inner_position"] = query(app, [](WindowImpl& w) -> Result {
    int x = 0, y = 0;
    if (GdkWindow* g = gdk_of(w)) {
      gdk_window_get_origin(g, &x, &y);
    } else {
      gtk_window_get_position(w.window, &x, &y);
    }
    return point(x, y, scale_of(w));
  });
  ops["outer_position"] = query(app, [](WindowImpl& w) -> Result {
    GdkRectangle r{};
    if (GdkWindow* g = gdk_of(w)) {
      gdk_window_get_frame_extents(g, &r);
    } else {
      gtk_window_get_position(w.window, &r.x, &r.y);
    }
    return point(r.x, r.y, scale_of(w));
  });
  ops["inner_size"] = query(app, [](WindowImpl& w) -> Result {
    int width = 0, height = 0;
    gtk_window_get_size(w.window, &width, &height);
    return size(width, height, scale_of(w));
  });
  ops["outer_size"] = query(app, [](WindowImpl& w) -> Result {
    GdkRectangle r{};
    if (GdkWindow* g = gdk_of(w)) {
      gdk_window_get_frame_extents(g, &r);
    } else {
      gtk_window_get_size(w.window, &r.width, &r.height);
    }
    return size(r.width, r.height, scale_of(w));
  });

  auto state_flag = [&](const char* name, GdkWindowState flag) {
    ops[name] = query(app, [flag](WindowImpl& w) -> Result { return (state_of(w) & flag) != 0; });
  };
  state_flag("is_fullscreen", GDK_WINDOW_STATE_FULLSCREEN);
  state_flag("is_minimized", GDK_WINDOW_STATE_ICONIFIED);
  state_flag("is_always_on_top", GDK_WINDOW_STATE_ABOVE);
  ops["is_maximized"] =
      query(app, [](WindowImpl& w) -> Result { return bool(gtk_window_is_maximized(w.window)); });
  ops["is_focused"] =
      query(app, [](WindowImpl& w) -> Result { return bool(gtk_window_is_active(w.window)); });
  ops["is_decorated"] =
      query(app, [](WindowImpl& w) -> Result { return bool(gtk_window_get_decorated(w.window)); });
  ops["is_resizable"] =
      query(app, [](WindowImpl& w) -> Result { return bool(gtk_window_get_resizable(w.window)); });
  ops["is_maximizable"] = ops["is_resizable"];
  ops["is_minimizable"] = query(app, [](WindowImpl&) -> Result { return true; });
  ops["is_closable"] =
      query(app, [](WindowImpl& w) -> Result { return bool(gtk_window_get_deletable(w.window)); });
  ops["is_visible"] = query(
      app, [](WindowImpl& w) -> Result { return bool(gtk_widget_is_visible(GTK_WIDGET(w.window))); });
  ops["is_enabled"] = query(app, [](WindowImpl& w) -> Result {
    return bool(gtk_widget_is_sensitive(GTK_WIDGET(w.window)));
  });
  ops["title"] = query(app, [](WindowImpl& w) -> Result {
    const char* title = gtk_window_get_title(w.window);
    return std::string(title ? title : "");
  });
  ops["theme"] = query(app, [](WindowImpl&) -> Result { return dark_theme() ? "dark" : "light"; });
  for (const char* name : {"activity_name", "scene_identifier"}) {
    ops[name] = [name](CommandCall&& call) {
      call.reply.error(std::string(name) + ": windows have none on this desktop platform");
    };
  }

  ops["current_monitor"] = query(app, [](WindowImpl& w) -> Result {
    GdkWindow* g = gdk_of(w);
    GdkDisplay* d = gtk_widget_get_display(GTK_WIDGET(w.window));
    return monitor_json(g ? gdk_display_get_monitor_at_window(d, g) : primary(d));
  });
  ops["primary_monitor"] = [](CommandCall&& call) {
    GdkDisplay* d = gdk_display_get_default();
    call.reply.ok(d ? monitor_json(primary(d)) : json(nullptr));
  };
  ops["available_monitors"] = [](CommandCall&& call) {
    json list = json::array();
    if (GdkDisplay* d = gdk_display_get_default()) {
      for (int i = 0; i < gdk_display_get_n_monitors(d); ++i) {
        list.push_back(monitor_json(gdk_display_get_monitor(d, i)));
      }
    }
    call.reply.ok(list);
  };
  ops["monitor_from_point"] = [](CommandCall&& call) {
    auto x = command_opt_number_arg(call, "x");
    if (!x) return call.reply.error(x.error());
    auto y = command_opt_number_arg(call, "y");
    if (!y) return call.reply.error(y.error());
    if (!*x || !*y) return call.reply.error(invalid_args_text("x", call.name, "expected x and y"));
    GdkDisplay* d = gdk_display_get_default();
    if (!d) return call.reply.ok(nullptr);
    // GDK places monitors in logical pixels; the point is physical.
    for (int i = 0; i < gdk_display_get_n_monitors(d); ++i) {
      GdkMonitor* m = gdk_display_get_monitor(d, i);
      GdkRectangle geo;
      gdk_monitor_get_geometry(m, &geo);
      int scale = gdk_monitor_get_scale_factor(m);
      double lx = **x / scale, ly = **y / scale;
      if (lx >= geo.x && lx < geo.x + geo.width && ly >= geo.y && ly < geo.y + geo.height) {
        return call.reply.ok(monitor_json(m));
      }
    }
    call.reply.ok(nullptr);
  };
  ops["cursor_position"] = [](CommandCall&& call) {
    GdkDisplay* d = gdk_display_get_default();
    GdkSeat* seat = d ? gdk_display_get_default_seat(d) : nullptr;
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return call.reply.error("cursor_position: there is no pointer");
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    GdkMonitor* m = gdk_display_get_monitor_at_point(d, x, y);
    call.reply.ok(point(x, y, m ? gdk_monitor_get_scale_factor(m) : 1));
  };

  ops["internal_toggle_maximize"] = action(app, toggle_maximize);
  ops["toggle_maximize"] = action(app, toggle_maximize);
  ops["maximize"] = action(app, [](WindowImpl& w) { gtk_window_maximize(w.window); });
  ops["unmaximize"] = action(app, [](WindowImpl& w) { gtk_window_unmaximize(w.window); });
  ops["minimize"] = action(app, [](WindowImpl& w) { gtk_window_iconify(w.window); });
  ops["unminimize"] = action(app, [](WindowImpl& w) { gtk_window_deiconify(w.window); });
  ops["show"] = action(app, [](WindowImpl& w) { gtk_widget_show(GTK_WIDGET(w.window)); });
  ops["hide"] = action(app, [](WindowImpl& w) { gtk_widget_hide(GTK_WIDGET(w.window)); });
  ops["set_focus"] = action(app, [](WindowImpl& w) { gtk_window_present(w.window); });
  ops["center"] = action(app, [](WindowImpl& w) {
    gtk_window_set_position(w.window, GTK_WIN_POS_CENTER_ALWAYS);
    gtk_window_set_position(w.window, GTK_WIN_POS_NONE);
  });
  ops["close"] = [s](CommandCall&& call) {
    auto w = target_window(*s, call);
    if (!w) return call.reply.error(w.error());
    // Queued: the window must not go away under the call that closes it.
    main_thread::queue([weak = std::weak_ptr<WindowImpl>(*w)] {
      if (auto live = weak.lock(); live && live->alive) gtk_window_close(live->window);
    });
    call.reply.ok(nullptr);
  };
  ops["set_title"] = on_window(app, [](WindowImpl& w, CommandCall& call) -> Result {
    auto title = command_string_arg(call, "value");
    if (!title) return std::unexpected(title.error());
    gtk_window_set_title(w.window, title->c_str());
    return nullptr;
  });
  ops["set_fullscreen"] = flag_action(app, [](WindowImpl& w, bool on) {
    on ? gtk_window_fullscreen(w.window) : gtk_window_unfullscreen(w.window);
  });
  ops["set_decorations"] =
      flag_action(app, [](WindowImpl& w, bool on) { gtk_window_set_decorated(w.window, on); });
  ops["set_resizable"] =
      flag_action(app, [](WindowImpl& w, bool on) { gtk_window_set_resizable(w.window, on); });
  ops["set_always_on_top"] =
      flag_action(app, [](WindowImpl& w, bool on) { gtk_window_set_keep_above(w.window, on); });

  app.groups["window"] = std::move(ops);
}

}  // namespace fw::groups

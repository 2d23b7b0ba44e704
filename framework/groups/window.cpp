// The window group: queries of GTK windows, monitors and the pointer, the
// maximize toggle of drag regions (GTK thread), and the drag-region page
// script.
#include "framework/groups/window.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cctype>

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
  // On the window, capturing, and installed before any script of the page:
  // the first listener of every press.
  window.addEventListener('mousedown', function (e) {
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

int scale_of(const WindowRecord& w) {
  return gtk_widget_get_scale_factor(GTK_WIDGET(w.window));
}

GdkWindow* gdk_of(const WindowRecord& w) {
  return gtk_widget_get_window(GTK_WIDGET(w.window));
}

GdkWindowState state_of(const WindowRecord& w) {
  GdkWindow* g = gdk_of(w);
  return g ? gdk_window_get_state(g) : GdkWindowState(0);
}

json point(int x, int y, int scale) {
  return json{{"x", x * scale}, {"y", y * scale}};
}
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
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &name,
               nullptr);
  Gstr owned(name);
  std::string lower = owned.str();
  for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
  return prefer_dark || lower.find("dark") != std::string::npos;
}

// An operation on the window named by `label` (or the caller's).
template <class F>
AppState::Operation on_window(AppState& app, F fn) {
  return on_found_window(
      app, [](AppState& a, const CommandCall& call) { return target_window(a, call); }, fn);
}

template <class F>
AppState::Operation query(AppState& app, F fn) {
  return on_window(app, [fn](WindowRecord& w, CommandCall&) -> Result<json> { return fn(w); });
}

// A required number argument.
Result<double> number_arg(const CommandCall& call, std::string_view key) {
  auto value = command_opt_number_arg(call, key);
  if (!value) return std::unexpected(value.error());
  if (!*value) {
    return std::unexpected(missing_key_text(call, key));
  }
  return **value;
}

// Restores a maximized window and maximizes any other, where the window
// lets itself be resized and is not fullscreen.
void toggle_maximize(WindowRecord& w) {
  if (!gtk_window_get_resizable(w.window)) return;
  if (state_of(w) & GDK_WINDOW_STATE_FULLSCREEN) return;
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
  ops["scale_factor"] = query(app, [](WindowRecord& w) -> Result<json> { return scale_of(w); });
  ops["inner_position"] = query(app, [](WindowRecord& w) -> Result<json> {
    // The client area is the web view, below the menu bar when there is one.
    int x = 0, y = 0;
    if (GdkWindow* g = gdk_of(w)) {
      gdk_window_get_origin(g, &x, &y);
      int dx = 0, dy = 0;
      if (gtk_widget_get_realized(GTK_WIDGET(w.webview)) &&
          gtk_widget_translate_coordinates(GTK_WIDGET(w.webview), GTK_WIDGET(w.window), 0, 0, &dx,
                                           &dy)) {
        x += dx;
        y += dy;
      }
    } else {
      gtk_window_get_position(w.window, &x, &y);
    }
    return point(x, y, scale_of(w));
  });
  ops["outer_position"] = query(app, [](WindowRecord& w) -> Result<json> {
    GdkRectangle r{};
    if (GdkWindow* g = gdk_of(w)) {
      gdk_window_get_frame_extents(g, &r);
    } else {
      gtk_window_get_position(w.window, &r.x, &r.y);
    }
    return point(r.x, r.y, scale_of(w));
  });
  ops["inner_size"] = query(app, [](WindowRecord& w) -> Result<json> {
    // The web view's share of the window: all of it but the menu bar, like
    // the window's resize events and inner_position.
    int width = 0, height = 0;
    gtk_window_get_size(w.window, &width, &height);
    return size(width, std::max(0, height - menu_bar_height(w)), scale_of(w));
  });
  ops["outer_size"] = query(app, [](WindowRecord& w) -> Result<json> {
    GdkRectangle r{};
    if (GdkWindow* g = gdk_of(w)) {
      gdk_window_get_frame_extents(g, &r);
    } else {
      gtk_window_get_size(w.window, &r.width, &r.height);
    }
    return size(r.width, r.height, scale_of(w));
  });

  auto state_flag = [&](const char* name, GdkWindowState flag) {
    ops[name] =
        query(app, [flag](WindowRecord& w) -> Result<json> { return (state_of(w) & flag) != 0; });
  };
  state_flag("is_fullscreen", GDK_WINDOW_STATE_FULLSCREEN);
  state_flag("is_minimized", GDK_WINDOW_STATE_ICONIFIED);
  state_flag("is_always_on_top", GDK_WINDOW_STATE_ABOVE);
  ops["is_maximized"] = query(
      app, [](WindowRecord& w) -> Result<json> { return bool(gtk_window_is_maximized(w.window)); });
  ops["is_focused"] = query(
      app, [](WindowRecord& w) -> Result<json> { return bool(gtk_window_is_active(w.window)); });
  ops["is_decorated"] = query(app, [](WindowRecord& w) -> Result<json> {
    return bool(gtk_window_get_decorated(w.window));
  });
  ops["is_resizable"] = query(app, [](WindowRecord& w) -> Result<json> {
    return bool(gtk_window_get_resizable(w.window));
  });
  ops["is_maximizable"] = ops["is_resizable"];
  ops["is_minimizable"] = query(app, [](WindowRecord&) -> Result<json> { return true; });
  ops["is_closable"] = query(app, [](WindowRecord& w) -> Result<json> {
    return bool(gtk_window_get_deletable(w.window));
  });
  ops["is_visible"] = query(app, [](WindowRecord& w) -> Result<json> {
    return bool(gtk_widget_is_visible(GTK_WIDGET(w.window)));
  });
  ops["is_enabled"] = query(app, [](WindowRecord& w) -> Result<json> {
    return bool(gtk_widget_is_sensitive(GTK_WIDGET(w.window)));
  });
  ops["title"] = query(app, [](WindowRecord& w) -> Result<json> {
    const char* title = gtk_window_get_title(w.window);
    return std::string(title ? title : "");
  });
  ops["theme"] =
      query(app, [](WindowRecord&) -> Result<json> { return dark_theme() ? "dark" : "light"; });
  for (const char* name : {"activity_name", "scene_identifier"}) {
    ops[name] = query(app, [name](WindowRecord&) -> Result<json> {
      return fail("{}: windows have none on this desktop platform", name);
    });
  }

  ops["current_monitor"] = query(app, [](WindowRecord& w) -> Result<json> {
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
    auto x = number_arg(call, "x");
    if (!x) return call.reply.error(x.error());
    auto y = number_arg(call, "y");
    if (!y) return call.reply.error(y.error());
    GdkDisplay* d = gdk_display_get_default();
    if (!d) return call.reply.ok(nullptr);
    // GDK places monitors in logical pixels; the point is physical.
    for (int i = 0; i < gdk_display_get_n_monitors(d); ++i) {
      GdkMonitor* m = gdk_display_get_monitor(d, i);
      GdkRectangle geo;
      gdk_monitor_get_geometry(m, &geo);
      int scale = gdk_monitor_get_scale_factor(m);
      double lx = *x / scale, ly = *y / scale;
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

  // Sent by the drag-region script: always the calling window, whatever
  // the arguments say.
  ops["internal_toggle_maximize"] = [](CommandCall&& call) {
    if (!call.window || !call.window->record()->alive) {
      return call.reply.error("the calling window is closed");
    }
    toggle_maximize(*call.window->record());
    call.reply.ok(nullptr);
  };

  app.groups["window"] = std::move(ops);
}

}  // namespace fw::groups

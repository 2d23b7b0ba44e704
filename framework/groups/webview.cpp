// The web-view group: the application's web views (GTK thread).
#include "framework/groups/webview.h"

#include <fmt/format.h>
#include <webkit2/webkit2.h>

#include "framework/main_thread.h"
#include "framework/url.h"
#include "framework/website_data.h"

namespace fw::groups {
namespace {

using json = nlohmann::json;
int scale_of(const WindowRecord& w) {
  return gtk_widget_get_scale_factor(GTK_WIDGET(w.webview));
}

// The live web view named by `label`, or the caller's when it is absent.
Result<std::shared_ptr<WindowRecord>> webview_target(AppState& app, const CommandCall& call) {
  auto label = command_opt_string_arg(call, "label");
  if (!label) return std::unexpected(label.error());
  if (!*label) return target_window(app, call);
  auto it = app.windows.find(**label);
  if (it == app.windows.end() || !it->second->alive) {
    return fail("webview `{}` not found", **label);
  }
  return it->second;
}

template <class F>
AppState::Operation on_webview(AppState& app, F fn) {
  return on_found_window(app, webview_target, fn);
}

// A member of `object` that must be a number above 0.
Result<double> positive(const CommandCall& call, const json& object, std::string_view key,
                        std::string_view arg) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_number() || !(it->get<double>() > 0)) {
    return std::unexpected(invalid_args_text(
        arg, call.name, fmt::format("expected `{}` to be a number above 0", key)));
  }
  return it->get<double>();
}

Result<std::optional<GdkRGBA>> color_arg(const CommandCall& call) {
  const json* value = json_get(call, "color");
  if (!value || value->is_null()) return std::nullopt;
  auto bad = [&] {
    return std::unexpected(
        invalid_args_text("color", call.name, "expected [r, g, b] or [r, g, b, a], each 0 to 255"));
  };
  if (!value->is_array() || value->size() < 3 || value->size() > 4) return bad();
  double parts[4] = {0, 0, 0, 255};
  for (std::size_t i = 0; i < value->size(); ++i) {
    const json& v = (*value)[i];
    if (!v.is_number_integer() || v.get<std::int64_t>() < 0 || v.get<std::int64_t>() > 255) {
      return bad();
    }
    parts[i] = double(v.get<std::int64_t>());
  }
  return GdkRGBA{parts[0] / 255, parts[1] / 255, parts[2] / 255, parts[3] / 255};
}

// The description of a window that create_webview_window opens.
Result<WindowDesc> window_desc_arg(const CommandCall& call) {
  const json* options = json_get(call, "options");
  if (!options || !options->is_object()) {
    return std::unexpected(invalid_args_text("options", call.name, "expected an object"));
  }
  auto text = [&](std::string_view key) -> Result<std::optional<std::string>> {
    auto it = options->find(key);
    if (it == options->end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) {
      return std::unexpected(
          invalid_args_text("options", call.name, fmt::format("expected `{}` to be a text", key)));
    }
    return it->get<std::string>();
  };
  WindowDesc desc;
  auto label = text("label");
  if (!label) return std::unexpected(label.error());
  if (!*label || (*label)->empty()) {
    return std::unexpected(invalid_args_text("options", call.name, "expected a `label`"));
  }
  desc.label = **label;
  auto url = text("url");
  if (!url) return std::unexpected(url.error());
  if (*url) {
    auto parsed = parse_url(**url);
    if (parsed && (parsed->scheme == "https" || parsed->scheme == "http")) {
      desc.url = WindowUrl::external(parsed->href());
    } else {
      desc.url = WindowUrl::app(**url);
    }
  }
  auto title = text("title");
  if (!title) return std::unexpected(title.error());
  desc.title = title->value_or(std::string());
  for (auto [key, field] :
       {std::pair{"width", &desc.inner_size.width}, {"height", &desc.inner_size.height}}) {
    if (options->contains(key)) {
      auto v = positive(call, *options, key, "options");
      if (!v) return std::unexpected(v.error());
      *field = *v;
    }
  }
  if (auto it = options->find("visible"); it != options->end() && it->is_boolean()) {
    desc.visible = it->get<bool>();
  }
  return desc;
}

std::string refused(std::string_view op, std::string_view why) {
  return fmt::format("{}: {}", op, why);
}

}  // namespace

void register_webview_group(AppState& app) {
  AppState* s = &app;
  Operations ops;
  ops["get_all_webviews"] = [s](CommandCall&& call) {
    json list = json::array();
    for (const auto& [label, w] : s->windows) {
      if (w->alive) list.push_back(json{{"label", label}, {"windowLabel", label}});
    }
    call.reply.ok(list);
  };
  ops["webview_position"] = on_webview(app, [](WindowRecord& w, CommandCall&) -> Result<json> {
    int x = 0, y = 0;
    gtk_widget_translate_coordinates(GTK_WIDGET(w.webview), GTK_WIDGET(w.window), 0, 0, &x, &y);
    return json{{"x", x * scale_of(w)}, {"y", y * scale_of(w)}};
  });
  ops["webview_size"] = on_webview(app, [](WindowRecord& w, CommandCall&) -> Result<json> {
    GtkWidget* v = GTK_WIDGET(w.webview);
    return json{{"width", gtk_widget_get_allocated_width(v) * scale_of(w)},
                {"height", gtk_widget_get_allocated_height(v) * scale_of(w)}};
  });
  ops["webview_show"] = on_webview(app, [](WindowRecord& w, CommandCall&) -> Result<json> {
    gtk_widget_show(GTK_WIDGET(w.webview));
    return nullptr;
  });
  ops["webview_hide"] = on_webview(app, [](WindowRecord& w, CommandCall&) -> Result<json> {
    gtk_widget_hide(GTK_WIDGET(w.webview));
    return nullptr;
  });
  ops["set_webview_focus"] = on_webview(app, [](WindowRecord& w, CommandCall&) -> Result<json> {
    gtk_widget_grab_focus(GTK_WIDGET(w.webview));
    return nullptr;
  });
  ops["set_webview_zoom"] = on_webview(app, [](WindowRecord& w, CommandCall& call) -> Result<json> {
    auto zoom = command_opt_number_arg(call, "value");
    if (!zoom) return std::unexpected(zoom.error());
    if (!*zoom || !(**zoom > 0)) {
      return std::unexpected(invalid_args_text("value", call.name, "expected a number above 0"));
    }
    webkit_web_view_set_zoom_level(w.webview, **zoom);
    return nullptr;
  });
  ops["set_webview_size"] = on_webview(app, [](WindowRecord& w, CommandCall& call) -> Result<json> {
    const json* value = json_get(call, "value");
    if (!value || !value->is_object()) {
      return std::unexpected(invalid_args_text("value", call.name, "expected {width, height}"));
    }
    auto width = positive(call, *value, "width", "value");
    if (!width) return std::unexpected(width.error());
    auto height = positive(call, *value, "height", "value");
    if (!height) return std::unexpected(height.error());
    // The web view fills its window: the window takes the size.
    auto self = w.app->windows.find(w.label);
    if (self == w.app->windows.end()) return std::unexpected(std::string("the window is closed"));
    auto done = Window(self->second).set_size(Size{*width, *height});
    if (!done) return std::unexpected(done.error());
    return nullptr;
  });
  ops["set_webview_background_color"] =
      on_webview(app, [](WindowRecord& w, CommandCall& call) -> Result<json> {
        auto color = color_arg(call);
        if (!color) return std::unexpected(color.error());
        GdkRGBA rgba = color->value_or(GdkRGBA{1, 1, 1, 1});
        webkit_web_view_set_background_color(w.webview, &rgba);
        return nullptr;
      });
  ops["set_webview_auto_resize"] =
      on_webview(app, [](WindowRecord&, CommandCall& call) -> Result<json> {
        const json* value = json_get(call, "value");
        if (!value || !value->is_boolean()) {
          return std::unexpected(invalid_args_text("value", call.name, "expected a boolean"));
        }
        if (!value->get<bool>()) {
          return std::unexpected(
              refused("set_webview_auto_resize", "a web view always follows its window's size"));
        }
        return nullptr;
      });
  ops["print"] = [s](CommandCall&& call) {
    auto w = webview_target(*s, call);
    if (!w) return call.reply.error(w.error());
    call.reply.ok(nullptr);
    // Queued: the dialog runs a loop of its own, which must not run inside
    // the bridge's dispatch of this call.
    main_thread::queue([weak = std::weak_ptr<WindowRecord>(*w)] {
      auto live = weak.lock();
      if (!live || !live->alive) return;
      Gobj<WebKitPrintOperation> op =
          Gobj<WebKitPrintOperation>::adopt(webkit_print_operation_new(live->webview));
      webkit_print_operation_run_dialog(op.get(), live->window);
    });
  };
  ops["webview_close"] = [s](CommandCall&& call) {
    auto w = webview_target(*s, call);
    if (!w) return call.reply.error(w.error());
    // Queued: the web view must not go away under the call that closes it.
    main_thread::queue([weak = std::weak_ptr<WindowRecord>(*w)] {
      if (auto live = weak.lock(); live && live->alive) gtk_window_close(live->window);
    });
    call.reply.ok(nullptr);
  };
  ops["create_webview_window"] = [s](CommandCall&& call) {
    auto desc = window_desc_arg(call);
    if (!desc) return call.reply.error(desc.error());
    if (!s->app) return call.reply.error("create_webview_window: the application is not running");
    auto made = s->app->create_window(std::move(*desc));
    if (!made) return call.reply.error(made.error());
    call.reply.ok(nullptr);
  };
  ops["create_webview"] = [](CommandCall&& call) {
    call.reply.error(
        refused("create_webview", "a web view is made with its window; use create_webview_window"));
  };
  ops["set_webview_position"] = [](CommandCall&& call) {
    call.reply.error(refused("set_webview_position", "a web view fills its window"));
  };
  ops["reparent"] = [](CommandCall&& call) {
    call.reply.error(refused("reparent", "a web view stays in the window it was made with"));
  };
  ops["clear_all_browsing_data"] = [](CommandCall&& call) {
    if (!call.window) return call.reply.error("the calling window is closed");
    // Every web view shares the application's web context, and with it the
    // data: the calling one's clear is the application's. The answer goes
    // out when WebKit says the data is gone.
    clear_browsing_data(*call.window, [reply = std::move(call.reply)](auto done) mutable {
      if (done) {
        reply.ok(nullptr);
      } else {
        reply.error(fmt::format("clear_all_browsing_data: {}", done.error()));
      }
    });
  };
  app.groups["webview"] = std::move(ops);
}

}  // namespace fw::groups

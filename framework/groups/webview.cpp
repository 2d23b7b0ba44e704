// The web-view group: the application's web views (GTK thread).
#include "framework/groups/webview.h"

#include <webkit2/webkit2.h>

#include "framework/main_thread.h"

namespace fw::groups {
namespace {

using json = nlohmann::json;

int scale_of(const WindowImpl& w) { return gtk_widget_get_scale_factor(GTK_WIDGET(w.webview)); }

template <class F>
AppState::Operation on_webview(AppState& app, F fn) {
  return [s = &app, fn](CommandCall&& call) {
    auto w = target_window(*s, call);
    if (!w) return call.reply.error(w.error());
    answer(call, fn(**w, call));
  };
}

using Result = std::expected<json, std::string>;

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
  ops["webview_position"] = on_webview(app, [](WindowImpl& w, CommandCall&) -> Result {
    int x = 0, y = 0;
    gtk_widget_translate_coordinates(GTK_WIDGET(w.webview), GTK_WIDGET(w.window), 0, 0, &x, &y);
    return json{{"x", x * scale_of(w)}, {"y", y * scale_of(w)}};
  });
  ops["webview_size"] = on_webview(app, [](WindowImpl& w, CommandCall&) -> Result {
    GtkWidget* v = GTK_WIDGET(w.webview);
    return json{{"width", gtk_widget_get_allocated_width(v) * scale_of(w)},
                {"height", gtk_widget_get_allocated_height(v) * scale_of(w)}};
  });
  ops["webview_show"] = on_webview(app, [](WindowImpl& w, CommandCall&) -> Result {
    gtk_widget_show(GTK_WIDGET(w.webview));
    return nullptr;
  });
  ops["webview_hide"] = on_webview(app, [](WindowImpl& w, CommandCall&) -> Result {
    gtk_widget_hide(GTK_WIDGET(w.webview));
    return nullptr;
  });
  ops["set_webview_focus"] = on_webview(app, [](WindowImpl& w, CommandCall&) -> Result {
    gtk_widget_grab_focus(GTK_WIDGET(w.webview));
    return nullptr;
  });
  ops["set_webview_zoom"] = on_webview(app, [](WindowImpl& w, CommandCall& call) -> Result {
    auto zoom = command_opt_number_arg(call, "value");
    if (!zoom) return std::unexpected(zoom.error());
    if (!*zoom || !(**zoom > 0)) {
      return std::unexpected(invalid_args_text("value", call.name, "expected a number above 0"));
    }
    webkit_web_view_set_zoom_level(w.webview, **zoom);
    return nullptr;
  });
  ops["webview_close"] = [s](CommandCall&& call) {
    auto w = target_window(*s, call);
    if (!w) return call.reply.error(w.error());
    // Queued: the web view must not go away under the call that closes it.
    main_thread::queue([weak = std::weak_ptr<WindowImpl>(*w)] {
      if (auto live = weak.lock(); live && live->alive) gtk_window_close(live->window);
    });
    call.reply.ok(nullptr);
  };
  ops["clear_all_browsing_data"] = [s](CommandCall&& call) {
    WebKitWebContext* context = s->web_context.get();
    WebKitWebsiteDataManager* data =
        context ? webkit_web_context_get_website_data_manager(context) : nullptr;
    if (!data) return call.reply.ok(nullptr);
    // The answer goes out when WebKit says the data is gone (GTK thread).
    auto pending = std::make_unique<Reply>(std::move(call.reply));
    webkit_website_data_manager_clear(
        data, WEBKIT_WEBSITE_DATA_ALL, 0, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer user) {
          std::unique_ptr<Reply> reply(static_cast<Reply*>(user));
          Gerror error;
          if (webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(source), result,
                                                       error.out())) {
            reply->ok(nullptr);
          } else {
            reply->error("clear_all_browsing_data: " + error.message());
          }
        },
        pending.release());
  };
  app.groups["webview"] = std::move(ops);
}

}  // namespace fw::groups

// Window creation from a description, the window table by label, window
// operations on the GTK thread and window events.
#include "framework/window.h"

#include <fmt/format.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "framework/app_state.h"
#include "framework/main_thread.h"
#include "framework/pixels.h"
#include "framework/script_text.h"
#include "framework/signal.h"

namespace fw {
namespace {

constexpr const char* kWindowGone = "the window is closed";

std::string local_page_url(std::string_view path) {
  std::string url(kLocalOrigin);
  if (path.empty() || path.front() != '/') url += '/';
  url += path;
  return url;
}

constexpr const char* kBridgeHandler = "__fw";

// The page API runs as the body of a function that is given the bridge key.
std::string keyed_page_api(std::string_view api, const std::string& key) {
  return script_text("(function (secret) {{\n{}\n}})({});\n", ScriptCode{api}, key);
}

void add_page_script(WebKitUserContentManager* ucm, std::string_view source,
                     WebKitUserContentInjectedFrames frames) {
  std::string text(source);
  WebKitUserScript* script = webkit_user_script_new(
      text.c_str(), frames, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(ucm, script);
  webkit_user_script_unref(script);
}

void set_icon(GtkWindow* window, const WindowIcon& icon) {
  if (icon.width == 0 || icon.height == 0 ||
      icon.rgba.size() < std::size_t(icon.width) * icon.height * 4) {
    return;
  }
  GBytes* bytes = g_bytes_new_static(icon.rgba.data(), icon.rgba.size());
  Gobj<GdkPixbuf> pixbuf = Gobj<GdkPixbuf>::adopt(gdk_pixbuf_new_from_bytes(
      bytes, GDK_COLORSPACE_RGB, TRUE, 8, int(icon.width), int(icon.height), int(icon.width) * 4));
  g_bytes_unref(bytes);
  gtk_window_set_icon(window, pixbuf.get());
}

// The window's signal handlers hold its record weakly: a widget that
// outlives the record calls no handler. Each handler gets the record first,
// then the signal's arguments.
template <class R, class... A>
void connect(gpointer instance, const char* signal, R (*handler)(WindowRecord&, A...),
             const std::shared_ptr<WindowRecord>& w) {
  connect_signal(instance, signal,
                 [weak = std::weak_ptr<WindowRecord>(w), handler](A... args) -> R {
                   auto record = weak.lock();
                   if (!record) return R();
                   return handler(*record, args...);
                 })
      .detach();
}

gboolean on_page_message(WindowRecord& w, WebKitUserContentManager*, JSCValue* message,
                         WebKitScriptMessageReply* reply) {
  handle_page_message(*w.app, w.shared_from_this(), message, reply);
  return TRUE;
}

gboolean on_focus_in(WindowRecord& w, GtkWidget*, GdkEvent*) {
  w.emit(WindowEvent::focus(true));
  return FALSE;
}
gboolean on_focus_out(WindowRecord& w, GtkWidget*, GdkEvent*) {
  w.emit(WindowEvent::focus(false));
  return FALSE;
}
gboolean on_delete(WindowRecord& w, GtkWidget*, GdkEvent*) {
  w.emit(WindowEvent(WindowEvent::Kind::CloseRequested));
  return FALSE;  // let GTK destroy the window
}
gboolean on_configure(WindowRecord& w, GtkWidget*, GdkEventConfigure* e) {
  // The window system has answered the size last asked for, with that size
  // or (a window manager's choice) another one: from now on the window's own
  // size is the one to go by.
  w.asked_size.reset();
  // The inner size: the web view's, below the menu bar.
  WindowEvent event(WindowEvent::Kind::Resized);
  event.size = {double(e->width), double(std::max(0, e->height - menu_bar_height(w)))};
  w.emit(event);
  return FALSE;
}
void on_destroy(WindowRecord& w, GtkWidget*) {
  if (!w.alive) return;
  w.alive = false;
  // The web view goes, and every document it had with it.
  w.documents.all_gone(w);
  w.emit(WindowEvent(WindowEvent::Kind::Destroyed));
  w.listeners.clear();
  w.window = nullptr;
  w.webview = nullptr;
  w.layout = nullptr;
  w.menu_bar = nullptr;
  AppState& app = *w.app;
  app.windows.erase(w.label);
  // The application ends with its last window.
  if (app.windows.empty()) quit_loop(app, 0);
}

void on_load_changed(WindowRecord& w, WebKitWebView*, WebKitLoadEvent event) {
  // Also reported when the back-forward cache gives a document back; the
  // page API says which document it is once it is shown.
  if (event == WEBKIT_LOAD_COMMITTED) w.documents.committed(w);
}

constexpr auto kProcessEndWindow = std::chrono::minutes(1);
constexpr std::size_t kProcessEndsBeforeGivingUp = 3;

// The web process ended: killed, crashed or over WebKit's memory limit.
// Every document of the web view is gone; the window loads the address it
// showed again, unless its process ended that often within a minute (a page
// that ends its own process would otherwise keep the shell reloading it).
void on_web_process_terminated(WindowRecord& w, WebKitWebView* view,
                               WebKitWebProcessTerminationReason reason) {
  if (!w.alive || w.app->exit_requested) return;
  w.documents.all_gone(w);
  // Ended on the program's own request: no crash.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  const char* why =
      reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "over its memory limit" : "crashed";
  const auto now = std::chrono::steady_clock::now();
  std::erase_if(w.process_ends, [&](auto at) { return now - at >= kProcessEndWindow; });
  w.process_ends.push_back(now);
  if (w.process_ends.size() >= kProcessEndsBeforeGivingUp) {
    fmt::print(stderr,
               "web process of window `{}` ended ({}) {} times within a minute; not reloading it "
               "again\n",
               w.label, why, w.process_ends.size());
    return;
  }
  const gchar* uri = webkit_web_view_get_uri(view);
  std::string address = uri ? uri : "";
  if (address.empty()) {
    fmt::print(stderr, "web process of window `{}` ended ({})\n", w.label, why);
    return;
  }
  fmt::print(stderr, "web process of window `{}` ended ({}); reloading {}\n", w.label, why,
             address);
  // Not from inside the web view's own signal.
  main_thread::queue([weak = w.weak_from_this(), address = std::move(address)] {
    auto record = weak.lock();
    if (record && record->alive) webkit_web_view_load_uri(record->webview, address.c_str());
  });
}

void on_drag_data_received(WindowRecord& w, GtkWidget*, GdkDragContext* ctx, gint, gint,
                           GtkSelectionData* data, guint, guint time) {
  WindowEvent event(WindowEvent::Kind::DragDrop);
  if (gchar** uris = gtk_selection_data_get_uris(data)) {
    for (gchar** u = uris; *u; ++u) {
      if (gchar* path = g_filename_from_uri(*u, nullptr, nullptr)) {
        event.paths.emplace_back(path);
        g_free(path);
      }
    }
    g_strfreev(uris);
  }
  gtk_drag_finish(ctx, TRUE, FALSE, time);
  w.emit(event);
}

// The window manager functions that the description leaves the window.
GdkWMFunction wm_functions(const WindowDesc& desc) {
  int functions = GDK_FUNC_ALL;
  // With GDK_FUNC_ALL set, the listed functions are the ones taken away.
  if (!desc.minimizable) functions |= GDK_FUNC_MINIMIZE;
  if (!desc.maximizable) functions |= GDK_FUNC_MAXIMIZE;
  if (!desc.closable) functions |= GDK_FUNC_CLOSE;
  if (!desc.resizable) functions |= GDK_FUNC_RESIZE;
  return GdkWMFunction(functions);
}

// The window's size limits: the web view's, with the menu bar's height added.
void apply_size_hints(WindowRecord& w) {
  if (!w.min_inner_size && !w.max_inner_size) return;
  const int bar = menu_bar_height(w);
  GdkGeometry geometry{};
  int hints = 0;
  if (w.min_inner_size) {
    geometry.min_width = pixels(w.min_inner_size->width);
    geometry.min_height = pixels(w.min_inner_size->height) + bar;
    hints |= GDK_HINT_MIN_SIZE;
  }
  if (w.max_inner_size) {
    geometry.max_width = pixels(w.max_inner_size->width);
    geometry.max_height = pixels(w.max_inner_size->height) + bar;
    hints |= GDK_HINT_MAX_SIZE;
  }
  gtk_window_set_geometry_hints(w.window, nullptr, &geometry, GdkWindowHints(hints));
}

// The window size that GTK asks the window system for when `width` x
// `height` is asked: no smaller than the window's content needs nor than its
// minimum (with the menu bar), and no larger than its maximum (never below
// that minimum), as GTK itself applies them.
std::pair<int, int> fitted_size(const WindowRecord& w, int width, int height) {
  GtkRequisition need{};
  gtk_widget_get_preferred_size(GTK_WIDGET(w.window), &need, nullptr);
  const int bar = menu_bar_height(w);
  int min_width = need.width;
  int min_height = need.height;
  if (w.min_inner_size) {
    min_width = std::max(min_width, pixels(w.min_inner_size->width));
    min_height = std::max(min_height, pixels(w.min_inner_size->height) + bar);
  }
  width = std::max(width, min_width);
  height = std::max(height, min_height);
  if (w.max_inner_size) {
    width = std::min(width, std::max(min_width, pixels(w.max_inner_size->width)));
    height = std::min(height, std::max(min_height, pixels(w.max_inner_size->height) + bar));
  }
  return {width, height};
}

Result<Window> create_on_main(AppState& app, WindowDesc desc) {
  if (auto it = app.windows.find(desc.label); it != app.windows.end()) {
    return fail("a window with label `{}` already exists", desc.label);
  }
  WebKitWebContext* web_context = ensure_web_context(app);
  auto record = std::make_shared<WindowRecord>(&app, desc.label);

  GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(widget);
  gtk_window_set_title(window, desc.title.c_str());
  gtk_window_set_default_size(window, pixels(desc.inner_size.width),
                              pixels(desc.inner_size.height));
  record->window = window;
  record->min_inner_size = desc.min_inner_size;
  record->max_inner_size = desc.max_inner_size;
  apply_size_hints(*record);
  gtk_window_set_resizable(window, desc.resizable);
  gtk_window_set_deletable(window, desc.closable);
  gtk_window_set_decorated(window, desc.decorations);
  gtk_window_set_keep_above(window, desc.always_on_top);
  gtk_window_set_keep_below(window, desc.always_on_bottom);
  gtk_window_set_accept_focus(window, desc.focusable);
  gtk_window_set_focus_on_map(window, desc.focused);
  if (desc.visible_on_all_workspaces) gtk_window_stick(window);
  if (desc.position) {
    gtk_window_move(window, coordinate(desc.position->width), coordinate(desc.position->height));
  }
  if (desc.transparent) {
    GdkScreen* screen = gtk_widget_get_screen(widget);
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) {
      gtk_widget_set_visual(widget, visual);
    }
    gtk_widget_set_app_paintable(widget, TRUE);
  }
  if (!desc.minimizable || !desc.maximizable || !desc.closable || !desc.resizable) {
    connect_signal(widget, "realize", [functions = wm_functions(desc)](GtkWidget* realized) {
      gdk_window_set_functions(gtk_widget_get_window(realized), functions);
    }).detach();
  }
  set_icon(window, app.context.default_window_icon);

  Gobj<WebKitUserContentManager> ucm =
      Gobj<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  // The command bridge: the page API in every frame (so that any frame's
  // call gets an answer, if only a refusal), then the window's scripts in
  // the top frame.
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm.get(), kBridgeHandler,
                                                                         nullptr);
  connect(ucm.get(), "script-message-with-reply-received::__fw", on_page_message, record);
  if (app.context.settings.global_api) {
    for (const auto& script : app.context.global_api_scripts) {
      add_page_script(ucm.get(), keyed_page_api(script, app.bridge_key),
                      WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES);
    }
  }
  for (const auto& script : desc.init_scripts) {
    add_page_script(ucm.get(), script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME);
  }
  auto* webview = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context,
                                               "user-content-manager", ucm.get(), nullptr));
  if (desc.transparent) {
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(webview, &clear);
  }
  // The menu bar slot (empty until a menu bar is shown) above the web view.
  GtkWidget* layout = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_start(GTK_BOX(layout), GTK_WIDGET(webview), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window), layout);
  gtk_widget_show(layout);

  record->webview = webview;
  record->layout = GTK_BOX(layout);
  record->alive = true;
  app.windows.emplace(desc.label, record);

  connect(widget, "focus-in-event", on_focus_in, record);
  connect(widget, "focus-out-event", on_focus_out, record);
  connect(widget, "delete-event", on_delete, record);
  connect(widget, "configure-event", on_configure, record);
  connect(widget, "destroy", on_destroy, record);
  connect(webview, "load-changed", on_load_changed, record);
  connect(webview, "web-process-terminated", on_web_process_terminated, record);
  if (desc.drag_drop_handler) {
    // The framework takes file drops itself and reports them as window events.
    gtk_drag_dest_set(GTK_WIDGET(webview), GTK_DEST_DEFAULT_ALL, nullptr, 0, GDK_ACTION_COPY);
    gtk_drag_dest_add_uri_targets(GTK_WIDGET(webview));
    connect(webview, "drag-data-received", on_drag_data_received, record);
  }

  // Before the window is first shown, so that a menu bar given to every
  // window is there from the start.
  auto created = app.window_created;
  for (auto& hook : created) hook(record);

  if (desc.url.kind == WindowUrl::Kind::External) {
    webkit_web_view_load_uri(webview, desc.url.value.c_str());
  } else {
    webkit_web_view_load_uri(webview, local_page_url(desc.url.value).c_str());
  }

  if (desc.maximized) gtk_window_maximize(window);
  if (desc.fullscreen) gtk_window_fullscreen(window);
  gtk_widget_show(GTK_WIDGET(webview));
  if (desc.visible) {
    gtk_widget_show(widget);
    if (desc.focused) gtk_widget_grab_focus(GTK_WIDGET(webview));
  }
  return Window(record);
}

// Runs `op` with the live window record on the GTK thread.
template <class F>
Result<void> on_window(const std::shared_ptr<WindowRecord>& record, F op) {
  auto done = main_thread::call([record, op = std::move(op)]() mutable -> Result<void> {
    if (!record->alive) return std::unexpected(std::string(kWindowGone));
    op(*record);
    return {};
  });
  if (!done) return std::unexpected(done.error());
  return *done;
}

// Posts `op` for the live window record to the GTK thread and returns at
// once; operations run in the order they were posted. A window closed in
// the meantime is left alone. Fails only when the loop takes no more work.
template <class F>
Result<void> post_to_window(const std::shared_ptr<WindowRecord>& record, F op) {
  bool posted = main_thread::post([record, op = std::move(op)]() mutable {
    if (record->alive) op(*record);
  });
  if (!posted) return std::unexpected(std::string(main_thread::kLoopGone));
  return {};
}

void center_on_monitor(WindowRecord& w) {
  int width = 0;
  int height = 0;
  // GTK answers with the size of the last configure event, so a resize that
  // has not reached the window system yet (one posted just before, as
  // "size then centre" does) would centre the old size.
  if (w.asked_size) {
    width = w.asked_size->first;
    height = w.asked_size->second;
  } else {
    gtk_window_get_size(w.window, &width, &height);
  }
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(w.window));
  if (!surface) {
    // Not realized yet: GTK centres it when it first maps it.
    gtk_window_set_position(w.window, GTK_WIN_POS_CENTER);
    return;
  }
  GdkMonitor* monitor = gdk_display_get_monitor_at_window(gdk_window_get_display(surface), surface);
  if (!monitor) return;
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  gtk_window_move(w.window, area.x + (area.width - width) / 2, area.y + (area.height - height) / 2);
}

}  // namespace

int menu_bar_height(const WindowRecord& w) {
  if (!w.menu_bar || !gtk_widget_get_visible(w.menu_bar)) return 0;
  int minimum = 0, natural = 0;
  gtk_widget_get_preferred_height(w.menu_bar, &minimum, &natural);
  return natural;
}

void set_menu_bar(WindowRecord& w, GtkWidget* bar) {
  if (!w.alive || w.menu_bar == bar) return;
  const int before = menu_bar_height(w);
  if (w.menu_bar) gtk_widget_destroy(w.menu_bar);
  w.menu_bar = bar;
  if (bar) {
    gtk_box_pack_start(w.layout, bar, FALSE, FALSE, 0);
    gtk_box_reorder_child(w.layout, bar, 0);
    gtk_widget_show(bar);
  }
  apply_size_hints(w);
  // A window not yet shown opens with its described inner size for the web
  // view; a window on the screen keeps its size, and the web view gives up
  // the room the menu bar takes.
  if (!gtk_widget_get_realized(GTK_WIDGET(w.window))) {
    int width = 0, height = 0;
    gtk_window_get_default_size(w.window, &width, &height);
    if (height > 0) {
      gtk_window_set_default_size(w.window, width,
                                  std::max(1, height + menu_bar_height(w) - before));
    }
  }
}

Result<Window> App::create_window(WindowDesc desc) {
  auto made = main_thread::call(
      [this, d = std::move(desc)]() mutable { return create_on_main(*s_, std::move(d)); });
  if (!made) return std::unexpected(made.error());
  return std::move(*made);
}

const std::string& Window::label() const {
  return record_->label;
}

Result<std::string> Window::url() const {
  auto got = main_thread::call([record = record_]() -> Result<std::string> {
    if (!record->alive) return std::unexpected(std::string(kWindowGone));
    const gchar* uri = webkit_web_view_get_uri(record->webview);
    return std::string(uri ? uri : "");
  });
  if (!got) return std::unexpected(got.error());
  return *got;
}

Result<void> Window::show() const {
  return post_to_window(record_, [](WindowRecord& w) { gtk_window_present(w.window); });
}

Result<void> Window::hide() const {
  return on_window(record_, [](WindowRecord& w) { gtk_widget_hide(GTK_WIDGET(w.window)); });
}

Result<void> Window::set_focus() const {
  return post_to_window(record_, [](WindowRecord& w) {
    gtk_window_present(w.window);
    gtk_widget_grab_focus(GTK_WIDGET(w.webview));
  });
}

Result<void> Window::navigate(std::string href) const {
  return on_window(record_, [href = std::move(href)](WindowRecord& w) {
    webkit_web_view_load_uri(w.webview, href.c_str());
  });
}

Result<void> Window::maximize() const {
  return post_to_window(record_, [](WindowRecord& w) { gtk_window_maximize(w.window); });
}

Result<void> Window::unmaximize() const {
  return post_to_window(record_, [](WindowRecord& w) { gtk_window_unmaximize(w.window); });
}

Result<void> Window::set_fullscreen(bool on) const {
  return post_to_window(record_, [on](WindowRecord& w) {
    if (on) {
      gtk_window_fullscreen(w.window);
    } else {
      gtk_window_unfullscreen(w.window);
    }
  });
}

Result<void> Window::set_decorations(bool on) const {
  return post_to_window(record_, [on](WindowRecord& w) { gtk_window_set_decorated(w.window, on); });
}

Result<void> Window::set_size(Size logical) const {
  return post_to_window(record_, [logical](WindowRecord& w) {
    // GTK 3 sizes windows in logical (application) pixels already. The size
    // is the web view's: the window also holds the menu bar. What is kept
    // for centring is the size GTK will really ask for, within the window's
    // limits.
    w.asked_size =
        fitted_size(w, pixels(logical.width), pixels(logical.height) + menu_bar_height(w));
    gtk_window_resize(w.window, w.asked_size->first, w.asked_size->second);
  });
}

Result<void> Window::center() const {
  return post_to_window(record_, [](WindowRecord& w) { center_on_monitor(w); });
}

Result<void> Window::close() const {
  // Closing is always queued: the caller may be one of the window's own
  // signal handlers.
  bool queued = main_thread::queue([record = record_] {
    if (!record->alive) return;
    // GTK drops a close request while a context menu holds the pointer
    // grab: take the web view's open menus down first.
    GList* menus = gtk_menu_get_for_attach_widget(GTK_WIDGET(record->webview));
    for (GList* l = menus; l; l = l->next) gtk_menu_shell_deactivate(GTK_MENU_SHELL(l->data));
    gtk_window_close(record->window);
  });
  if (!queued) return std::unexpected(std::string(main_thread::kLoopGone));
  return {};
}

Result<void> Window::with_platform_webview(
    std::move_only_function<void(WebKitWebView*)> hook) const {
  return on_window(record_, [hook = std::move(hook)](WindowRecord& w) mutable { hook(w.webview); });
}

Result<void> Window::add_event_listener(std::function<void(const WindowEvent&)> listener) const {
  bool queued = main_thread::queue([record = record_, l = std::move(listener)]() mutable {
    if (record->alive) record->listeners.push_back(std::move(l));
  });
  if (!queued) return std::unexpected(std::string(main_thread::kLoopGone));
  return {};
}

}  // namespace fw

// Internal state of the application and its windows, shared by the
// framework's own files (never included by program code).
#pragma once

#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <utility>
#include <vector>

#include "framework/app.h"
#include "framework/document.h"
#include "framework/gobj.h"

namespace fw {

// The framework's record of one window: its GTK window and web view, its
// documents and listeners. Window handles and the groups refer to it.
class WindowRecord : public std::enable_shared_from_this<WindowRecord> {
 public:
  WindowRecord(AppState* owner, std::string window_label)
      : app(owner), label(std::move(window_label)) {}

  // Everything below is touched on the GTK thread only.
  AppState* app;
  const std::string label;
  GtkWindow* window = nullptr;       // owned by GTK as a toplevel
  WebKitWebView* webview = nullptr;  // a child of `layout`
  // The window's only child: a vertical box with the menu bar (when one is
  // shown) on top and the web view filling the rest.
  GtkBox* layout = nullptr;
  GtkWidget* menu_bar = nullptr;  // owned by `layout`; none: no menu bar
  // The described size limits of the web view; the window's limits are
  // these plus the menu bar.
  std::optional<Size> min_inner_size;
  std::optional<Size> max_inner_size;
  bool alive = false;
  // The window size in pixels (inner size plus menu bar, within the
  // window's limits) last asked for with Window::set_size while the window
  // system has not answered yet; cleared by the next configure event, which
  // holds the size given, that one or another.
  std::optional<std::pair<int, int>> asked_size;
  std::vector<std::function<void(const WindowEvent&)>> listeners;
  // The documents of the web view, and the hooks of the groups that keep
  // what documents make.
  DocumentLifecycle documents;
  // When the web view's web process ended lately (within the last minute).
  std::vector<std::chrono::steady_clock::time_point> process_ends;

  void emit(const WindowEvent& event) {
    // A listener may add listeners; iterate over a copy.
    auto copy = listeners;
    for (auto& l : copy) l(event);
  }
};

// A fresh random key for the command bridge.
std::string make_bridge_key();

struct AppState {
  AppContext context;
  CommandHandler handler = nullptr;
  App::SetupFn setup;
  App* app = nullptr;

  GMainLoop* loop = nullptr;
  int exit_code = 0;
  bool exit_requested = false;

  Gobj<WebKitWebContext> web_context;
  // The process's bridge key: the page API sends it with every call.
  std::string bridge_key = make_bridge_key();
  std::map<std::string, std::shared_ptr<WindowRecord>, std::less<>> windows;
  std::map<std::type_index, std::shared_ptr<void>> states;
  // Operation groups by name, each a table of operations by name.
  using Operation = std::function<void(CommandCall&&)>;
  std::map<std::string, std::map<std::string, Operation, std::less<>>, std::less<>> groups;
  // Run for each new window, before it is first shown (GTK thread).
  std::vector<std::function<void(const std::shared_ptr<WindowRecord>&)>> window_created;

  ~AppState();
};

// Creates the shared web context on first use (GTK thread).
WebKitWebContext* ensure_web_context(AppState& app);
// Serves the application's own pages from the asset table.
void register_local_scheme(AppState& app, WebKitWebContext* context);
// One message from a web view's script message handler: a page call, or the
// page API reporting on its document (GTK thread).
void handle_page_message(AppState& app, const std::shared_ptr<WindowRecord>& window,
                         JSCValue* message, WebKitScriptMessageReply* reply);
// Destroys every open window (GTK thread).
void destroy_all_windows(AppState& app);
// Ends the loop with `code` (GTK thread).
void quit_loop(AppState& app, int code);
// Shows `bar` (a GtkMenuBar) above the window's web view in place of the
// menu bar shown before, or none when `bar` is null (GTK thread).
void set_menu_bar(WindowRecord& w, GtkWidget* bar);
// The height that the window's menu bar takes, 0 without one (GTK thread).
int menu_bar_height(const WindowRecord& w);

}  // namespace fw

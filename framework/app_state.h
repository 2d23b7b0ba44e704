// Internal state of the application and its windows, shared by the
// framework's own files (never included by program code).
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <vector>

#include "framework/app.h"
#include "framework/gobj.h"

namespace fw {

class WindowImpl {
 public:
  WindowImpl(AppState* app, std::string label) : app(app), label(std::move(label)) {}

  // Everything below is touched on the GTK thread only.
  AppState* app;
  const std::string label;
  GtkWindow* window = nullptr;      // owned by GTK as a toplevel
  WebKitWebView* webview = nullptr;  // a child of `window`
  bool alive = false;
  // The inner size last asked for with Window::set_size while the window
  // system has not reported it yet; cleared by the configure event that does.
  std::optional<Size> asked_size;
  std::vector<std::function<void(const WindowEvent&)>> listeners;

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
  std::map<std::string, std::shared_ptr<WindowImpl>, std::less<>> windows;
  std::map<std::type_index, std::shared_ptr<void>> states;
  // Operation groups by name, each a table of operations by name.
  using Operation = std::function<void(CommandCall&&)>;
  std::map<std::string, std::map<std::string, Operation, std::less<>>, std::less<>> groups;

  ~AppState();
};

// Creates the shared web context on first use (GTK thread).
WebKitWebContext* ensure_web_context(AppState& app);
// Serves the application's own pages from the asset table.
void register_local_scheme(AppState& app, WebKitWebContext* context);
// One page call from a web view's relay (GTK thread).
void handle_page_message(AppState& app, const std::shared_ptr<WindowImpl>& window,
                         JSCValue* message, WebKitScriptMessageReply* reply);
// Destroys every open window (GTK thread).
void destroy_all_windows(AppState& app);
// Ends the loop with `code` (GTK thread).
void quit_loop(AppState& app, int code);

}  // namespace fw

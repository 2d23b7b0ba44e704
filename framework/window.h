// Windows and their web views: the description a window is created from,
// the handle that commands and hooks use, and window events.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "framework/error.h"

typedef struct _WebKitWebView WebKitWebView;
typedef struct _GtkWindow GtkWindow;

namespace fw {

// What a window's web view opens: an external address (already parsed and
// serialised by the URL parser) or a page of the application's own assets.
struct WindowUrl {
  enum class Kind { External, App };
  Kind kind = Kind::App;
  std::string value;  // the href, or the asset path such as "index.html"

  static WindowUrl external(std::string href) { return {Kind::External, std::move(href)}; }
  static WindowUrl app(std::string path) { return {Kind::App, std::move(path)}; }
};

struct Size {
  double width = 0;
  double height = 0;
};

struct WindowDesc {
  std::string label;
  WindowUrl url = WindowUrl::app("index.html");
  std::string title;
  Size inner_size{800, 600};
  std::optional<Size> min_inner_size;
  std::optional<Size> max_inner_size;
  std::optional<Size> position;  // none: the window system places the window
  bool maximized = false;
  bool visible = true;
  bool resizable = true;
  bool minimizable = true;
  bool maximizable = true;
  bool closable = true;
  bool decorations = true;
  bool transparent = false;
  bool always_on_top = false;
  bool always_on_bottom = false;
  bool visible_on_all_workspaces = false;
  bool fullscreen = false;
  bool focused = true;
  bool focusable = true;
  // Scripts for the main frame of every page, run at document start after the
  // framework's page API.
  std::vector<std::string> init_scripts;
  // When on, the framework takes drags and drops over the web view itself
  // and reports dropped files as window events; when off, the page gets them.
  bool drag_drop_handler = true;
};

struct WindowEvent {
  enum class Kind { Focused, CloseRequested, Destroyed, Resized, DragDrop };
  explicit WindowEvent(Kind k) : kind(k) {}
  static WindowEvent focus(bool on) {
    WindowEvent e(Kind::Focused);
    e.focused = on;
    return e;
  }
  Kind kind;
  bool focused = false;            // Focused
  Size size{};                     // Resized
  std::vector<std::string> paths;  // DragDrop: the dropped files
};

// The framework's record of a window (framework/app_state.h).
class WindowRecord;

// A handle to a window and its web view, usable from any thread; every
// operation is carried out on the GTK thread.
class Window {
 public:
  explicit Window(std::shared_ptr<WindowRecord> record) : record_(std::move(record)) {}

  const std::string& label() const;
  // The web view's current address.
  Result<std::string> url() const;
  // show, set_focus and the operations from maximize to center are posted
  // to the GTK thread (carried out at once when asked there) and return
  // without waiting; they run in the order they were posted, leave a window
  // closed meanwhile alone, and fail only when the event loop takes no more
  // work.
  Result<void> show() const;
  Result<void> hide() const;
  // Brings the window up and gives its web view the input focus.
  Result<void> set_focus() const;
  Result<void> close() const;  // always queued
  Result<void> navigate(std::string href) const;
  Result<void> maximize() const;
  Result<void> unmaximize() const;
  Result<void> set_fullscreen(bool on) const;
  // The window frame (title bar and borders), on or off.
  Result<void> set_decorations(bool on) const;
  // The inner size in logical pixels.
  Result<void> set_size(Size logical) const;
  // Centres the window on its monitor's work area, at the size last asked
  // for (a resize still on its way to the window system counts).
  Result<void> center() const;

  // Runs `hook` with the platform's web view on the GTK thread (at once when
  // called there). Fails when the window is gone or the loop has ended.
  Result<void> with_platform_webview(std::move_only_function<void(WebKitWebView*)> hook) const;
  // Registers a listener of this window's events; the registration is posted
  // to the event loop and takes effect once the loop runs.
  Result<void> add_event_listener(std::function<void(const WindowEvent&)> listener) const;

  const std::shared_ptr<WindowRecord>& record() const { return record_; }

 private:
  std::shared_ptr<WindowRecord> record_;
};

}  // namespace fw

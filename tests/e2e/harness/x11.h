// What the X server knows about a process's windows: found by _NET_WM_PID,
// read with Xlib. There is no window manager under Xvfb, so these are the
// properties the program itself set, and the geometry it asked for.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/harness/deadline.h"

namespace e2e {

struct WindowInfo {
  unsigned long id = 0;
  bool mapped = false;                          // map state IsViewable
  bool override_redirect = false;               // menus, tooltips: not top-level windows
  std::string title;                            // _NET_WM_NAME (UTF-8), else WM_NAME
  std::string wm_class;                         // WM_CLASS "instance.class"
  std::vector<std::string> net_wm_state;        // atom names, e.g. "_NET_WM_STATE_MAXIMIZED_VERT"
  std::vector<std::string> window_type;         // _NET_WM_WINDOW_TYPE atom names
  std::optional<std::pair<int, int>> min_size;  // WM_NORMAL_HINTS PMinSize
  std::optional<std::pair<int, int>> max_size;  // WM_NORMAL_HINTS PMaxSize
  // _MOTIF_WM_HINTS: whether the window asks for a frame, when it says.
  std::optional<bool> decorated;
  // Whether it holds the X input focus.
  bool focused = false;
  // _NET_WM_ICON: the sizes of the images it holds, in order.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> icon_sizes;
  int x = 0, y = 0;  // relative to the root window
  int width = 0, height = 0;

  bool has_state(std::string_view atom) const;
  bool maximized() const {
    return has_state("_NET_WM_STATE_MAXIMIZED_VERT") && has_state("_NET_WM_STATE_MAXIMIZED_HORZ");
  }
  std::string describe() const;
};

// A _NET_WM_STATE change that a client asked the window manager for.
struct StateRequest {
  unsigned long window = 0;
  std::string action;               // "remove", "add" or "toggle"
  std::vector<std::string> states;  // atom names
};

// Pixels of the screen, rows top down, each 0xRRGGBB.
struct Screenshot {
  int x = 0, y = 0;  // of the top left pixel, relative to the root window
  int width = 0, height = 0;
  std::vector<std::uint32_t> pixels;

  std::uint32_t at(int px, int py) const { return pixels[std::size_t(py) * width + px]; }
};

class X11 {
 public:
  // Connects to $DISPLAY.
  static std::expected<X11, std::string> open();
  X11(X11&&) noexcept;
  X11& operator=(X11&&) noexcept;
  ~X11();

  // Every window (at any depth) whose _NET_WM_PID is `pid`.
  std::vector<WindowInfo> windows_of(pid_t pid);
  // The process's visible top-level windows: mapped, not override-redirect,
  // with a title or a normal window type (GDK's hidden client-leader window
  // also carries the pid).
  std::vector<WindowInfo> top_levels_of(pid_t pid);

  // Polls until the process has a top-level window for which `ready` holds
  // (any, when none is given); the error says what was seen last.
  std::expected<WindowInfo, std::string> wait_top_level(
      pid_t pid, const Deadline& deadline, std::function<bool(const WindowInfo&)> ready = nullptr);

  // What the screen shows in that rectangle (cut to the screen), as the X
  // server has drawn it; nothing when it cannot be read.
  std::optional<Screenshot> capture(int x, int y, int width, int height);

  // Sends a close request (WM_DELETE_WINDOW) as a window manager would.
  bool request_close(unsigned long window);
  // Unmaps the window from outside, as a window manager does when it
  // minimizes one: the window is then not shown, though its program still
  // holds it as a window of its own.
  void unmap(unsigned long window);
  // Starts collecting the _NET_WM_STATE change requests that clients send to
  // the root window. No window manager carries them out under Xvfb, so they
  // are all there is to see of maximize and fullscreen on a mapped window.
  bool watch_state_requests();
  // The requests collected since watch_state_requests(), oldest first.
  std::vector<StateRequest> state_requests();

 private:
  struct Connection;
  explicit X11(std::unique_ptr<Connection> c);
  std::unique_ptr<Connection> c_;
};

}  // namespace e2e

// The signed-out watcher of the main window: when another of the maker's
// applications signs the user out (the sign-out marker in the sign-in
// directory grows), this application clears its web view's data and shows
// the sign-in wall. A thread looks every 1.5 s; a listener looks whenever
// the main window gains the focus.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <string>

#include "framework/window.h"

namespace kavro {

// The newest sign-out marker this process has acted on or decided to
// ignore; 0 at start. Touched only with atomic operations: the start-up
// hand-off, kavro_signin_forget_here and the watcher's tick exchange it.
extern std::atomic<std::int64_t> last_signed_out_seen;

inline constexpr std::chrono::milliseconds kWatchInterval{1500};

// What the listener and the thread each own: the main window, and the wall
// address (the start address as chosen before any hand-off).
struct WatchState {
  fw::Window window;
  std::string wall;
};

// One look at the marker; false when the web view is gone and watching
// should end. On a marker newer than last_signed_out_seen: clears the
// browsing data, then (once the clear has finished) loads the wall address.
bool signed_out_watch_tick(const fw::Window& window, const std::string& wall);

// The watcher thread's body: a tick every 1.5 s, the first 1.5 s after the
// start, until a tick says the web view is gone.
void signed_out_watch_loop(WatchState state);

// The main window's event listener (GTK thread): a tick when the window
// gains the focus, nothing on any other event.
void on_main_window_event(const WatchState& state, const fw::WindowEvent& event);

// Starts the detached thread "kavro-watcher" running signed_out_watch_loop;
// the error when the thread cannot be created.
std::expected<void, std::string> start_signed_out_watcher(WatchState state);

}  // namespace kavro

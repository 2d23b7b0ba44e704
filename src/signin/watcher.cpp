// The signed-out watcher (see watcher.h).
#include "src/signin/watcher.h"

#include <pthread.h>

#include <cstring>
#include <memory>
#include <thread>

#include "framework/main_thread.h"
#include "framework/url.h"
#include "framework/website_data.h"
#include "shared-signin/src/dir.h"
#include "shared-signin/src/log.h"

namespace kavro {

using shared_signin::read_signed_out_at;
using shared_signin::signin_dir;
using shared_signin::signin_log;

std::atomic<std::int64_t> last_signed_out_seen{0};

namespace {

constexpr std::string_view kSignedOutElsewhere =
    "signed out elsewhere: clearing this app's cookies and showing the sign-in wall";

// Thread "kavro-watcher": owns its WatchState until the loop ends.
void* watcher_thread(void* data) {
  pthread_setname_np(pthread_self(), "kavro-watcher");
  std::unique_ptr<WatchState> state(static_cast<WatchState*>(data));
  signed_out_watch_loop(std::move(*state));
  return nullptr;
}

}  // namespace

bool signed_out_watch_tick(const fw::Window& window, const std::string& wall) {
  const std::int64_t marker = read_signed_out_at(signin_dir());
  // Load and exchange are two steps: a focus tick and the thread's tick at
  // the same moment may both act on one new value, which only repeats the
  // same clearing and navigation.
  if (last_signed_out_seen.load() < marker) {
    last_signed_out_seen.exchange(marker);
    signin_log(kSignedOutElsewhere);
    if (auto target = fw::parse_url(wall)) {
      std::string href = target->href();
      if (fw::main_thread::is_main()) {
        // The GTK thread cannot wait for the clear (it finishes on this
        // loop): the navigation follows from the clear's end, so that the
        // wall is not requested with the old cookies. A failed clear is
        // ignored; the navigation still happens.
        const bool alive = window.url().has_value();
        fw::clear_browsing_data(
            window, [window, href = std::move(href)](auto) { (void)window.navigate(href); });
        return alive;
      }
      (void)fw::clear_browsing_data(window);  // a failure is ignored
      return window.navigate(std::move(href)).has_value();
    }
    // A wall that does not parse: the data goes, the window stays where it
    // is.
    if (fw::main_thread::is_main()) {
      fw::clear_browsing_data(window, [](auto) {});
    } else {
      (void)fw::clear_browsing_data(window);
    }
  }
  // The address request doubles as the test that the web view still exists.
  return window.url().has_value();
}

void signed_out_watch_loop(WatchState state) {
  do {
    std::this_thread::sleep_for(kWatchInterval);
  } while (signed_out_watch_tick(state.window, state.wall));
}

void on_main_window_event(const WatchState& state, const fw::WindowEvent& event) {
  if (event.kind == fw::WindowEvent::Kind::Focused && event.focused) {
    (void)signed_out_watch_tick(state.window, state.wall);
  }
}

std::expected<void, std::string> start_signed_out_watcher(WatchState state) {
  auto owned = std::make_unique<WatchState>(std::move(state));
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  const int err = pthread_create(&thread, &attr, watcher_thread, owned.get());
  pthread_attr_destroy(&attr);
  if (err != 0) return std::unexpected(std::string(std::strerror(err)));
  owned.release();  // the thread owns it now
  return {};
}

}  // namespace kavro

// The set-up step: update slot, window address, page script and the main
// window.
#include "src/setup.h"

#include <fmt/format.h>

#include <memory>

#include "framework/url.h"
#include "shared-signin/src/log.h"
#include "src/fatal.h"
#include "src/locale.h"
#include "src/media.h"
#include "src/page_script.h"
#include "src/signin/enabled.h"
#include "src/signin/handoff.h"
#include "src/signin/watcher.h"
#include "src/update_slot.h"

namespace kavro {

using shared_signin::signin_log;

namespace {

fw::WindowDesc main_window(const SetupCapture& capture, fw::WindowUrl url,
                           std::string init_script) {
  fw::WindowDesc desc;
  desc.label = "main";
  desc.url = std::move(url);
  desc.title = capture.title;
  desc.inner_size = {1280, 800};
  desc.min_inner_size = fw::Size{480, 360};
  desc.maximized = true;
  desc.visible = true;
  desc.init_scripts.push_back(std::move(init_script));
  // Drags and drops belong to the page.
  desc.drag_drop_handler = false;
  return desc;
}

}  // namespace

fw::Result<void> setup_app(SetupCapture capture, fw::App& app) {
  app.manage(std::make_shared<UpdateSlot>());

  // The hand-off blocks this thread until it has an answer; the window is
  // created only after it.
  std::string window_address = capture.start;
  if (shared_signin_enabled()) {
    if (auto handoff = start_handoff(capture.start)) window_address = std::move(*handoff);
  } else {
    signin_log("start: off");
  }

  fw::WindowUrl target = fw::WindowUrl::app("index.html");
  if (window_address.starts_with("http")) {
    auto parsed = fw::parse_url(window_address);
    if (!parsed) fatal("invalid start address");
    target = fw::WindowUrl::external(parsed->href());
  }

  std::string script = main_init_script(capture.start, boot_language());
  auto window = app.create_window(main_window(capture, std::move(target), std::move(script)));
  if (!window) return std::unexpected(window.error());

  // A failure to deliver a hook leaves the web view as it is.
  (void)window->with_platform_webview(enable_webrtc_media);
  if (capture.start.starts_with("http")) {
    auto start = fw::parse_url(capture.start);
    std::optional<std::string> host = start ? fw::url_host(*start) : std::nullopt;
    (void)window->with_platform_webview([host = std::move(host)](WebKitWebView* view) mutable {
      install_permission_handler(std::move(host), view);
    });
  }

  // The signed-out watcher, asked anew: its listener (GTK thread) and its
  // thread "kavro-watcher" each own a WatchState; the wall is the start
  // address, never the hand-off address.
  if (shared_signin_enabled()) {
    WatchState on_focus{*window, capture.start};
    // A failure to post the registration leaves the thread to watch alone.
    (void)window->add_event_listener([state = std::move(on_focus)](const fw::WindowEvent& event) {
      on_main_window_event(state, event);
    });
    if (auto started = start_signed_out_watcher(WatchState{*window, capture.start}); !started) {
      fatal(fmt::format("failed to spawn thread: {}", started.error()));
    }
  }
  return {};
}

}  // namespace kavro

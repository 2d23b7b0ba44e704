// The set-up step: update slot, window address, page script and the main
// window.
#include "src/setup.h"

#include <memory>

#include "framework/url.h"
#include "shared-signin/src/log.h"
#include "src/fatal.h"
#include "src/locale.h"
#include "src/media.h"
#include "src/page_script.h"
#include "src/signin/enabled.h"
#include "src/update_slot.h"

namespace kavro {
namespace {

fw::WindowDesc main_window(const SetupCapture& capture, fw::WindowUrl url, std::string init_script) {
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

std::expected<void, std::string> setup_app(SetupCapture capture, fw::App& app) {
  app.manage(std::make_shared<UpdateSlot>());

  std::string window_address = capture.start;
  if (!shared_signin_enabled()) signin_log("start: off");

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
    (void)window->with_platform_webview(
        [host = std::move(host)](WebKitWebView* view) mutable { install_permission_handler(std::move(host), view); });
  }
  return {};
}

}  // namespace kavro

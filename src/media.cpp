// The main window's web view: WebRTC and media streams on, and the answers
// to the page's permission requests. Everything here runs on the GTK thread.
#include "src/media.h"

#include <webkit2/webkit2.h>

#include "framework/signal.h"
#include "framework/url.h"

namespace kavro {
namespace {

using Host = std::optional<std::string>;

gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request,
                               const Host& permitted) {
  bool allow = false;
  if (const gchar* uri = webkit_web_view_get_uri(view)) {
    auto page = fw::parse_url(uri);
    auto host = page ? fw::url_host(*page) : std::nullopt;
    if (host && permitted && *host == *permitted) {
      GType kind = G_OBJECT_TYPE(request);
      allow = g_type_is_a(kind, webkit_geolocation_permission_request_get_type()) ||
              g_type_is_a(kind, webkit_user_media_permission_request_get_type());
    }
  }
  if (allow) {
    webkit_permission_request_allow(request);
  } else {
    webkit_permission_request_deny(request);
  }
  return TRUE;
}

}  // namespace

void enable_webrtc_media(WebKitWebView* view) {
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  if (!settings) return;
  webkit_settings_set_enable_webrtc(settings, TRUE);
  webkit_settings_set_enable_media_stream(settings, TRUE);
}

void install_permission_handler(Host permitted_host, WebKitWebView* view) {
  // The host lives as long as the handler, which ends with the web view.
  fw::connect_signal(view, "permission-request",
                     [permitted = std::move(permitted_host)](
                         WebKitWebView* asking, WebKitPermissionRequest* request) -> gboolean {
                       return on_permission_request(asking, request, permitted);
                     })
      .detach();
}

}  // namespace kavro

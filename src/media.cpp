// The main window's web view: WebRTC and media streams on, and the answers
// to the page's permission requests. Everything here runs on the GTK thread.
#include "src/media.h"

#include <webkit2/webkit2.h>

#include <memory>

#include "framework/url.h"

namespace kavro {
namespace {

using Host = std::optional<std::string>;

gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request,
                               gpointer data) {
  const Host& permitted = *static_cast<Host*>(data);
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
  // The copy lives as long as the connection, which ends with the web view.
  auto copy = std::make_unique<Host>(std::move(permitted_host));
  g_signal_connect_data(
      view, "permission-request", G_CALLBACK(on_permission_request), copy.release(),
      [](gpointer data, GClosure*) { std::unique_ptr<Host>(static_cast<Host*>(data)); },
      GConnectFlags(0));
}

}  // namespace kavro

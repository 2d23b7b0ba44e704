// The main window's web view: WebRTC and media streams on, and the answers
// to the page's permission requests.
#pragma once

#include <optional>
#include <string>

typedef struct _WebKitWebView WebKitWebView;

namespace kavro {

void enable_webrtc_media(WebKitWebView* view);

// Grants location and camera/microphone requests while the page shown is on
// `permitted_host`; refuses every other request.
void install_permission_handler(std::optional<std::string> permitted_host, WebKitWebView* view);

}  // namespace kavro

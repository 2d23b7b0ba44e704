// The event group ("event"): the page operations over the listener registry
// of framework/groups/event_registry.h.
//
// Operations, as the page API calls them:
//   listen   {event, target, handler} -> the listener's event id (a number).
//            `handler` is a callback id from __FW__.transformCallback; the
//            listener belongs to the calling document (framework/document.h)
//            and lives until unlisten or until that document is gone; it
//            hears emissions while its document is the one its web view
//            shows. `target` (absent, a label text or {kind, label}) is
//            accepted for the page API's sake: a listener hears every
//            emission that reaches its own web view.
//   unlisten {event, eventId}        -> null; ends a listener of the calling
//            document (another document's listeners are left alone).
//   emit     {event, payload}        -> null; to the listeners of every web view.
//   emit_to  {target, event, payload} -> null; `target` is a window label, or
//            {kind, label}: kind "Any" for every web view, any other kind
//            ("AnyLabel", "Window", "Webview", "WebviewWindow") for the web
//            view whose label is `label`.
// A listener's handler is run in its page as
//   handler({event, id, payload})
// through __FW__.deliver, with the token of the listener's document. The
// payload's members keep the order the emitting page gave them. Event names
// are checked by valid_event_name.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "framework/groups/common.h"

namespace fw::groups {

// Whom an emit_to reaches: every web view, or the one labelled `label`.
struct EmitTarget {
  bool every = false;
  std::string label;
  friend bool operator==(const EmitTarget&, const EmitTarget&) = default;
};
// Reads emit_to's `target`: a label text, or {kind, label} where kind "Any"
// means every web view and any other kind the web view labelled `label`.
// Nothing when it is neither.
std::optional<EmitTarget> parse_emit_target(const nlohmann::json* target);

// Registers the operations under "event", over the application's one
// EventRegistry.
void register_event_group(AppState& app);

}  // namespace fw::groups

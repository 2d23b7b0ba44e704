// The event group ("event") and the page-event registry behind it.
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

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/groups/common.h"

namespace fw::groups {

// Event names: one or more ASCII letters, digits, "-", "/", ":" and "_".
bool valid_event_name(std::string_view name);
std::string invalid_event_name_text(std::string_view name);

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

// Runs the page callback `id` of `document` with `payload_json` (a JSON
// text) in the web view, through __FW__.deliver; nothing when `document` is
// not the one the web view shows (GTK thread).
void run_page_callback(WindowImpl& window, DocumentId document, std::uint64_t id,
                       std::string_view payload_json);

// The listeners of all documents. Touched on the GTK thread only.
class EventRegistry : public std::enable_shared_from_this<EventRegistry> {
 public:
  std::uint64_t listen(const std::shared_ptr<WindowImpl>& window, DocumentId document,
                       std::string event, std::uint64_t handler);
  // False when the calling document has no such listener.
  bool unlisten(DocumentId document, std::string_view event, std::uint64_t id);
  // Delivers to the listeners of `event` whose documents are shown; with a
  // label, only in that web view. The payload's members reach the page in
  // the order they have here.
  void emit(std::string_view event, const nlohmann::ordered_json& payload,
            std::optional<std::string_view> label = std::nullopt);
  // Drops the listeners of a document that is gone.
  void forget(DocumentId document);
  std::size_t size() const { return listeners_.size(); }

 private:
  struct Listener {
    std::uint64_t id;
    std::string event;
    std::uint64_t handler;
    std::weak_ptr<WindowImpl> window;
    DocumentId document;
  };
  std::vector<Listener> listeners_;
  std::uint64_t next_id_ = 1;
};

void register_event_group(AppState& app);

}  // namespace fw::groups

// The registry of page-event listeners: what pages subscribe to through the
// event group (framework/groups/event_group.h), and delivery of an emitted event
// to the listening pages. Event names and running a page callback in its
// web view are here too, for the registry and for the menu group.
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

// Runs the page callback `id` of `document` with `payload_json` (a JSON
// text) in the web view, through __FW__.deliver; nothing when `document` is
// not the one the web view shows (GTK thread).
void run_page_callback(WindowRecord& window, DocumentId document, std::uint64_t id,
                       std::string_view payload_json);

// The listeners of all documents. Touched on the GTK thread only.
class EventRegistry : public std::enable_shared_from_this<EventRegistry> {
 public:
  std::uint64_t listen(const std::shared_ptr<WindowRecord>& window, DocumentId document,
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
    std::weak_ptr<WindowRecord> window;
    DocumentId document;
  };
  std::vector<Listener> listeners_;
  std::uint64_t next_id_ = 1;
};

}  // namespace fw::groups

// The registry of page-event listeners, delivery of an emitted event to the
// listening pages, and running a page callback in its web view.
#include "framework/groups/event_registry.h"

#include <fmt/format.h>
#include <webkit2/webkit2.h>

#include <algorithm>

#include "framework/script_text.h"

namespace fw::groups {

using json = nlohmann::json;

bool valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  return std::ranges::all_of(name, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '/' || c == ':' || c == '_';
  });
}

std::string invalid_event_name_text(std::string_view name) {
  std::string shown = json(std::string(name)).dump(-1, ' ', false, json::error_handler_t::replace);
  return fmt::format(
      "invalid event name {}: event names hold only ASCII letters, digits, `-`, `/`, `:` and `_`",
      shown);
}

void run_page_callback(WindowRecord& window, DocumentId document, std::uint64_t id,
                       std::string_view payload_json) {
  if (!window.alive || !window.webview) return;
  const std::string* token = window.documents.shown_token(document);
  if (!token) return;
  // The script may run in a document that the web view committed after
  // this one: the token, which only this document's page API holds, makes
  // it do nothing there. The payload goes as a text, parsed only in the
  // right document.
  const std::string script =
      script_text("window.__FW__ && window.__FW__.deliver({}, {}, {});", *token, id, payload_json);
  webkit_web_view_evaluate_javascript(window.webview, script.c_str(), gssize(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

std::uint64_t EventRegistry::listen(const std::shared_ptr<WindowRecord>& window,
                                    DocumentId document, std::string event, std::uint64_t handler) {
  std::uint64_t id = next_id_++;
  listeners_.push_back(Listener{id, std::move(event), handler, window, document});
  return id;
}

bool EventRegistry::unlisten(DocumentId document, std::string_view event, std::uint64_t id) {
  auto before = listeners_.size();
  std::erase_if(listeners_, [&](const Listener& l) {
    return l.id == id && l.event == event && l.document == document;
  });
  return listeners_.size() != before;
}

void EventRegistry::forget(DocumentId document) {
  std::erase_if(listeners_, [&](const Listener& l) { return l.document == document; });
}

void EventRegistry::emit(std::string_view event, const nlohmann::ordered_json& payload,
                         std::optional<std::string_view> label) {
  std::erase_if(listeners_, [](const Listener& l) {
    auto w = l.window.lock();
    return !w || !w->alive;
  });
  const std::string head =
      "{\"event\":" +
      json(std::string(event)).dump(-1, ' ', false, json::error_handler_t::replace) + ",\"id\":";
  const std::string tail =
      ",\"payload\":" +
      payload.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "}";
  // Each handler runs later, in its page: nothing here changes the list.
  for (const auto& l : listeners_) {
    if (l.event != event) continue;
    auto window = l.window.lock();
    if (!window || (label && window->label != *label)) continue;
    if (window->documents.current() != l.document) continue;
    run_page_callback(*window, l.document, l.handler, head + std::to_string(l.id) + tail);
  }
}

}  // namespace fw::groups

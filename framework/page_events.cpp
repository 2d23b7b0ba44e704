// Emitting a page event from native code, on any thread, to every page that
// listens for it (the listeners are in framework/groups/event_registry.h).
#include "framework/page_events.h"

#include "framework/groups/event_registry.h"
#include "framework/main_thread.h"

namespace fw {

Result<void> emit_page_event(App& app, std::string_view event,
                             const nlohmann::ordered_json& payload) {
  if (!groups::valid_event_name(event)) {
    return std::unexpected(groups::invalid_event_name_text(event));
  }
  // Any thread -> GTK thread: the registry and the web views live there.
  bool posted = main_thread::post([&app, name = std::string(event), payload] {
    if (auto registry = app.state<groups::EventRegistry>()) registry->emit(name, payload);
  });
  if (!posted) return std::unexpected(std::string(main_thread::kLoopGone));
  return {};
}

}  // namespace fw

// Page events. No page can subscribe yet (the event group is not
// registered), so an emission reaches no page.
#include "framework/events.h"

namespace fw {

std::expected<void, std::string> emit_page_event(App&, std::string_view, const nlohmann::json&) { return {}; }

}  // namespace fw

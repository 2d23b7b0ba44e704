// Page events: what pages subscribe to through the event group, and the
// emission of an event from native code to every page that listens for it.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "framework/error.h"

namespace fw {

class App;

// Emits `event` with `payload` to every page of the application that listens
// for it; the payload's members keep their order. Fails when the event name
// is not a valid event name.
Result<void> emit_page_event(App& app, std::string_view event,
                             const nlohmann::ordered_json& payload);

}  // namespace fw

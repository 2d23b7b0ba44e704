// The page's gate and ready signals. Both answer only the application's own
// page; the dispatcher refuses any other page with the texts below before
// the command runs.
#pragma once

#include <string_view>

#include "framework/bridge.h"

namespace kavro {

inline constexpr std::string_view kGateNotOwnPage = "gate: not the application's own page";
inline constexpr std::string_view kReadyNotOwnPage = "ready: not the application's own page";

// kavro_gate_open and kavro_gate_show: show the main window.
void gate_command(fw::CommandCall&& call);
// kavro_app_ready: the page says it has loaded.
void app_ready_command(fw::CommandCall&& call);

}  // namespace kavro

// The page's gate and ready signals.
#pragma once

#include "framework/bridge.h"

namespace kavro {

// kavro_gate_open and kavro_gate_show: show the main window.
void gate_command(fw::CommandCall&& call);
// kavro_app_ready: the page says it has loaded.
void app_ready_command(fw::CommandCall&& call);

}  // namespace kavro

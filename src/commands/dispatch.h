// The program's command handler: picks a page command by its exact name.
#pragma once

#include "framework/bridge.h"

namespace kavro {

bool invoke_handler(fw::CommandCall&& call);
bool invoke_handler_once(fw::CommandCall&& call);

}  // namespace kavro

// Whether a calling window is the application's own page: the main window
// showing an https page on the panel address's host.
#pragma once

#include "framework/window.h"

namespace kavro {

bool is_own_page(const fw::Window& window);

}  // namespace kavro

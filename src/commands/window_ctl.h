// kavro_window_ctl: a page drives the window it runs in (size and centre,
// close, bring to the front, frame on or off, maximize, fullscreen).
#pragma once

#include <optional>
#include <string>

#include "framework/error.h"
#include "framework/window.h"

namespace kavro {

struct WindowCtlArgs {
  std::string op;
  std::optional<double> width;   // logical pixels, "size" only
  std::optional<double> height;  // logical pixels, "size" only
};

// The logical size "size" gives the window: 1280 x 800 by default, bounded
// to 320 .. 7680 by 240 .. 4320.
fw::Size window_ctl_size(std::optional<double> width, std::optional<double> height);

// Carries out `args.op` on `window`. Runs on a runtime worker: every window
// operation is posted to the GTK thread, in the order of the operation.
fw::Result<void> window_ctl(const fw::Window& window, const WindowCtlArgs& args);

}  // namespace kavro

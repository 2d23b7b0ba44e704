// kavro_window_ctl: the seven operations on the calling window.
#include "src/commands/window_ctl.h"

#include <algorithm>

namespace kavro {

fw::Size window_ctl_size(std::optional<double> width, std::optional<double> height) {
  return {std::min(7680.0, std::max(320.0, width.value_or(1280.0))),
          std::min(4320.0, std::max(240.0, height.value_or(800.0)))};
}

fw::Result<void> window_ctl(const fw::Window& window, const WindowCtlArgs& args) {
  const std::string& op = args.op;
  if (op == "size") {
    const fw::Size size = window_ctl_size(args.width, args.height);
    // Out of fullscreen and maximized first, so that the size takes effect.
    (void)window.set_fullscreen(false);
    (void)window.unmaximize();
    if (auto sized = window.set_size(size); !sized) return sized;
    (void)window.center();
    return {};
  }
  if (op == "close") return window.close();
  if (op == "front") {
    (void)window.show();
    return window.set_focus();
  }
  if (op == "framed") return window.set_decorations(true);
  if (op == "maximize") return window.maximize();
  if (op == "frameless") return window.set_decorations(false);
  if (op == "fullscreen") return window.set_fullscreen(true);
  return std::unexpected(std::string("kavro_window_ctl: unknown op"));
}

}  // namespace kavro

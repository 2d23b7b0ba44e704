// The page's gate and ready signals.
#include "src/commands/gate.h"

#include "framework/args.h"

namespace kavro {

void gate_command(fw::CommandCall&& call) {
  auto window = fw::command_window_arg(call);
  if (!window) return call.reply.error(window.error());
  if (auto shown = window->show(); !shown) return call.reply.error(shown.error());
  call.reply.ok(fw::null_reply());
}

void app_ready_command(fw::CommandCall&& call) {
  call.reply.ok(fw::null_reply());
}

}  // namespace kavro

// The program's command handler: picks a page command by its exact name,
// takes its arguments in the order of the table, and runs it inline on the
// GTK thread or as a task of the framework's runtime.
#include "src/commands/dispatch.h"

#include <array>
#include <string_view>

#include "framework/args.h"
#include "framework/runtime.h"
#include "src/commands/gate.h"
#include "src/commands/open_window.h"
#include "src/commands/speech.h"
#include "src/commands/update.h"
#include "src/commands/window_ctl.h"
#include "src/signin/commands.h"
#include "src/update_slot.h"

namespace kavro {
namespace {

// Each step takes one argument; a failure answers the call and stops.
template <class T>
bool take(fw::CommandCall& call, std::expected<T, std::string> arg) {
  if (!arg) call.reply.error(arg.error());
  return bool(arg);
}

// Answers the call with null, or with the command's error text.
void answer(fw::CommandCall& call, const std::expected<void, std::string>& done) {
  if (done) {
    call.reply.ok(fw::null_reply());
  } else {
    call.reply.error(done.error());
  }
}

void window_ctl(fw::CommandCall&& call) {
  auto window = fw::command_window_arg(call);
  if (!take(call, window)) return;
  auto op = fw::command_string_arg(call, "op");
  if (!take(call, op)) return;
  auto width = fw::command_opt_number_arg(call, "width");
  if (!take(call, width)) return;
  auto height = fw::command_opt_number_arg(call, "height");
  if (!take(call, height)) return;
  answer(call, kavro::window_ctl(*window, {std::move(*op), *width, *height}));
}

void open_window(fw::CommandCall&& call) {
  auto app = fw::command_app_arg(call);
  if (!take(call, app)) return;
  auto url = fw::command_string_arg(call, "url");
  if (!take(call, url)) return;
  auto width = fw::command_opt_number_arg(call, "width");
  if (!take(call, width)) return;
  auto height = fw::command_opt_number_arg(call, "height");
  if (!take(call, height)) return;
  auto label = fw::command_opt_string_arg(call, "label");
  if (!take(call, label)) return;
  auto title = fw::command_opt_string_arg(call, "title");
  if (!take(call, title)) return;
  answer(call, kavro::open_window(**app, {std::move(*url), *width, *height, std::move(*label),
                                          std::move(*title)}));
}

void open_app_window(fw::CommandCall&& call) {
  auto url = fw::command_string_arg(call, "url");
  if (!take(call, url)) return;
  answer(call, kavro::open_app_window(*url));
}

void update_begin(fw::CommandCall&& call) {
  auto slot = fw::command_state_arg<UpdateSlot>(call, "slot");
  if (!take(call, slot)) return;
  auto filename = fw::command_string_arg(call, "filename");
  if (!take(call, filename)) return;
  // An absent or null total is an unknown size.
  auto total = fw::command_opt_u64_arg(call, "total", fw::json_get(call, "total"));
  if (!take(call, total)) return;
  auto path = begin_update(**slot, *filename, total->value_or(0));
  if (!path) return call.reply.error(path.error());
  call.reply.ok(path_text(*path));
}

void update_chunk(fw::CommandCall&& call) {
  auto slot = fw::command_state_arg<UpdateSlot>(call, "slot");
  if (!take(call, slot)) return;
  auto data = fw::command_string_arg(call, "data");
  if (!take(call, data)) return;
  auto progress = append_update_chunk(**slot, *data);
  if (!progress) return call.reply.error(progress.error());
  // The state was found through the application, so the call has one. A
  // failed emission leaves the chunk written and counted.
  (void)emit_update_progress(*call.app, *progress);
  call.reply.ok(progress->received);
}

void update_install(fw::CommandCall&& call) {
  auto app = fw::command_app_arg(call);
  if (!take(call, app)) return;
  auto slot = fw::command_state_arg<UpdateSlot>(call, "slot");
  if (!take(call, slot)) return;
  auto path = install_update(**app, **slot);
  if (!path) return call.reply.error(path.error());
  call.reply.ok(path_text(*path));
}

// Inline: runs to its end here. Task: started here as a task of the runtime.
// Spawns: the command's own wrapper starts its task.
enum class Runs { Inline, Task, Spawns };

struct Row {
  std::string_view name;
  Runs runs;
  void (*command)(fw::CommandCall&&);
};

constexpr std::array<Row, 17> kCommands{{
    {"tts_stop", Runs::Inline, tts_stop},
    {"tts_speak", Runs::Inline, tts_speak},
    {"tts_available", Runs::Inline, tts_available},
    {"kavro_gate_open", Runs::Inline, gate_command},
    {"kavro_gate_show", Runs::Inline, gate_command},
    {"kavro_app_ready", Runs::Inline, app_ready_command},
    {"kavro_window_ctl", Runs::Task, window_ctl},
    {"kavro_open_window", Runs::Task, open_window},
    {"kavro_open_app_window", Runs::Inline, open_app_window},
    {"kavro_update_begin", Runs::Inline, update_begin},
    {"kavro_update_chunk", Runs::Inline, update_chunk},
    {"kavro_update_install", Runs::Inline, update_install},
    {"kavro_signin_state", Runs::Inline, signin_state_command},
    {"kavro_signin_mint", Runs::Task, signin_mint_task},
    {"kavro_signin_share", Runs::Spawns, spawn_signin_share},
    {"kavro_signin_forget", Runs::Spawns, spawn_signin_forget},
    {"kavro_signin_forget_here", Runs::Spawns, spawn_signin_forget_here},
}};

}  // namespace

bool invoke_handler(fw::CommandCall&& call) {
  for (const Row& row : kCommands) {
    if (row.name != call.name) continue;
    if (row.runs != Runs::Task) {
      row.command(std::move(call));
    } else {
      // The task owns the call and answers it when it ends.
      fw::Runtime::get().spawn(
          [command = row.command, call = std::move(call)]() mutable { command(std::move(call)); });
    }
    return true;
  }
  return false;
}

bool invoke_handler_once(fw::CommandCall&& call) {
  return invoke_handler(std::move(call));
}

}  // namespace kavro

// The program's command handler: picks a page command by its exact name,
// takes its arguments in the order of the table, and runs it inline on the
// GTK thread or as a task of the framework's runtime.
#include "src/commands/dispatch.h"

#include <array>
#include <string_view>

#include "framework/args.h"
#include "framework/runtime.h"
#include "src/commands/gate.h"
#include "src/commands/speech.h"
#include "src/update_slot.h"

namespace kavro {
namespace {

// Commands whose behaviour is not built yet still take their arguments, so
// that the table, the access test and argument errors hold end to end.
constexpr std::string_view kNotYet = " is not yet available";

void not_yet(fw::CommandCall& call) { call.reply.error(call.name + std::string(kNotYet)); }

// Each step takes one argument; a failure answers the call and stops.
template <class T>
bool take(fw::CommandCall& call, std::expected<T, std::string> arg) {
  if (!arg) call.reply.error(arg.error());
  return bool(arg);
}

void window_ctl(fw::CommandCall&& call) {
  if (take(call, fw::command_window_arg(call)) && take(call, fw::command_string_arg(call, "op")) &&
      take(call, fw::command_opt_number_arg(call, "width")) &&
      take(call, fw::command_opt_number_arg(call, "height"))) {
    not_yet(call);
  }
}

void open_window(fw::CommandCall&& call) {
  if (take(call, fw::command_app_arg(call)) && take(call, fw::command_string_arg(call, "url")) &&
      take(call, fw::command_opt_number_arg(call, "width")) &&
      take(call, fw::command_opt_number_arg(call, "height")) &&
      take(call, fw::command_opt_string_arg(call, "label")) &&
      take(call, fw::command_opt_string_arg(call, "title"))) {
    not_yet(call);
  }
}

void open_app_window(fw::CommandCall&& call) {
  if (take(call, fw::command_string_arg(call, "url"))) not_yet(call);
}

void update_begin(fw::CommandCall&& call) {
  if (take(call, fw::command_state_arg<UpdateSlot>(call, "slot")) &&
      take(call, fw::command_string_arg(call, "filename")) &&
      take(call, fw::command_opt_u64_arg(call, "total", fw::json_get(call, "total")))) {
    not_yet(call);
  }
}

void update_chunk(fw::CommandCall&& call) {
  if (take(call, fw::command_state_arg<UpdateSlot>(call, "slot")) &&
      take(call, fw::command_string_arg(call, "data"))) {
    not_yet(call);
  }
}

void update_install(fw::CommandCall&& call) {
  if (take(call, fw::command_app_arg(call)) && take(call, fw::command_state_arg<UpdateSlot>(call, "slot"))) {
    not_yet(call);
  }
}

void with_window(fw::CommandCall&& call) {
  if (take(call, fw::command_window_arg(call))) not_yet(call);
}

void signin_mint(fw::CommandCall&& call) {
  if (take(call, fw::command_window_arg(call)) && take(call, fw::command_string_arg(call, "access"))) not_yet(call);
}

void signin_share(fw::CommandCall&& call) {
  if (take(call, fw::command_window_arg(call)) && take(call, fw::command_string_arg(call, "ticket"))) not_yet(call);
}

void no_args(fw::CommandCall&& call) { not_yet(call); }

enum class Runs { Inline, Task };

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
    {"kavro_signin_state", Runs::Inline, with_window},
    {"kavro_signin_mint", Runs::Task, signin_mint},
    {"kavro_signin_share", Runs::Task, signin_share},
    {"kavro_signin_forget", Runs::Task, no_args},
    {"kavro_signin_forget_here", Runs::Task, with_window},
}};

}  // namespace

bool invoke_handler(fw::CommandCall&& call) {
  for (const Row& row : kCommands) {
    if (row.name != call.name) continue;
    if (row.runs == Runs::Inline) {
      row.command(std::move(call));
    } else {
      // The task owns the call and answers it when it ends.
      fw::Runtime::get().spawn([command = row.command, call = std::move(call)]() mutable {
        command(std::move(call));
      });
    }
    return true;
  }
  return false;
}

bool invoke_handler_once(fw::CommandCall&& call) { return invoke_handler(std::move(call)); }

}  // namespace kavro

// The program's command handler: picks a page command by its exact name,
// takes its arguments in the order of the table, refuses a command that
// answers only the application's own page when another page calls it, and
// runs it inline on the GTK thread or as a task of the framework's runtime.
#include "src/commands/dispatch.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "framework/args.h"
#include "framework/runtime.h"
#include "src/commands/args_ok.h"
#include "src/commands/gate.h"
#include "src/commands/open_window.h"
#include "src/commands/own_page.h"
#include "src/commands/speech.h"
#include "src/commands/update.h"
#include "src/commands/window_ctl.h"
#include "src/signin/commands.h"
#include "src/update_slot.h"

namespace kavro {
namespace {

// Answers the call with null, or with the command's error text.
void reply_done(fw::CommandCall& call, const fw::Result<void>& done) {
  if (done) {
    call.reply.ok(fw::null_reply());
  } else {
    call.reply.error(done.error());
  }
}

void window_ctl(fw::CommandCall&& call) {
  auto window = fw::command_window_arg(call);
  auto op = fw::command_string_arg(call, "op");
  auto width = fw::command_opt_number_arg(call, "width");
  auto height = fw::command_opt_number_arg(call, "height");
  if (!args_ok_or_reply_error(call, window, op, width, height)) return;
  reply_done(call, kavro::window_ctl(*window, {std::move(*op), *width, *height}));
}

void open_window(fw::CommandCall&& call) {
  auto app = fw::command_app_arg(call);
  auto url = fw::command_string_arg(call, "url");
  auto width = fw::command_opt_number_arg(call, "width");
  auto height = fw::command_opt_number_arg(call, "height");
  auto label = fw::command_opt_string_arg(call, "label");
  auto title = fw::command_opt_string_arg(call, "title");
  if (!args_ok_or_reply_error(call, app, url, width, height, label, title)) return;
  reply_done(call, kavro::open_window(**app, {std::move(*url), *width, *height, std::move(*label),
                                              std::move(*title)}));
}

void open_app_window(fw::CommandCall&& call) {
  auto url = fw::command_string_arg(call, "url");
  if (!args_ok_or_reply_error(call, url)) return;
  reply_done(call, kavro::open_app_window(*url));
}

void update_begin(fw::CommandCall&& call) {
  auto slot = fw::command_state_arg<UpdateSlot>(call, "slot");
  auto filename = fw::command_string_arg(call, "filename");
  // An absent or null total is an unknown size.
  auto total = fw::command_opt_u64_arg(call, "total", fw::json_get(call, "total"));
  if (!args_ok_or_reply_error(call, slot, filename, total)) return;
  auto path = begin_update(**slot, *filename, total->value_or(0));
  if (!path) return call.reply.error(path.error());
  call.reply.ok(path_text(*path));
}

void update_chunk(fw::CommandCall&& call) {
  auto slot = fw::command_state_arg<UpdateSlot>(call, "slot");
  // Borrowed: a chunk is long, and only read.
  auto data = fw::command_string_view_arg(call, "data");
  if (!args_ok_or_reply_error(call, slot, data)) return;
  auto progress = append_update_chunk(**slot, *data);
  if (!progress) return call.reply.error(progress.error());
  // The state was found through the application, so the call has one. A
  // failed emission leaves the chunk written and counted.
  (void)emit_update_progress(*call.app, *progress);
  call.reply.ok(progress->received);
}

void update_install(fw::CommandCall&& call) {
  auto app = fw::command_app_arg(call);
  auto slot = fw::command_state_arg<UpdateSlot>(call, "slot");
  if (!args_ok_or_reply_error(call, app, slot)) return;
  auto path = install_update(**app, **slot);
  if (!path) return call.reply.error(path.error());
  call.reply.ok(path_text(*path));
}

// Inline: runs to its end here. Task: started here as a task of the runtime.
enum class Runs { Inline, Task };

// A command that answers only the application's own page: the text any other
// page is refused with, and the one required text argument (if any) that is
// taken after the calling window and before the test.
struct OwnPage {
  std::string_view refusal;
  std::string_view key_first = {};
};

struct Row {
  std::string_view name;
  Runs runs;
  void (*command)(fw::CommandCall&&);
  std::optional<OwnPage> own_page = std::nullopt;
};

constexpr std::array<Row, 17> kCommands{{
    {"tts_stop", Runs::Inline, tts_stop},
    {"tts_speak", Runs::Inline, tts_speak},
    {"tts_available", Runs::Inline, tts_available},
    {"kavro_gate_open", Runs::Inline, gate_command, OwnPage{kGateNotOwnPage}},
    {"kavro_gate_show", Runs::Inline, gate_command, OwnPage{kGateNotOwnPage}},
    {"kavro_app_ready", Runs::Inline, app_ready_command, OwnPage{kReadyNotOwnPage}},
    {"kavro_window_ctl", Runs::Task, window_ctl},
    {"kavro_open_window", Runs::Task, open_window},
    {"kavro_open_app_window", Runs::Inline, open_app_window},
    {"kavro_update_begin", Runs::Inline, update_begin},
    {"kavro_update_chunk", Runs::Inline, update_chunk},
    {"kavro_update_install", Runs::Inline, update_install},
    {"kavro_signin_state", Runs::Inline, signin_state_command, OwnPage{kNotOwnPage}},
    {"kavro_signin_mint", Runs::Task, signin_mint_task, OwnPage{kNotOwnPage, "access"}},
    {"kavro_signin_share", Runs::Task, signin_share_task, OwnPage{kNotOwnPage, "ticket"}},
    {"kavro_signin_forget", Runs::Task, signin_forget_task},
    {"kavro_signin_forget_here", Runs::Task, signin_forget_here_task, OwnPage{kNotOwnPage}},
}};

// Whether the call may go on to the command: takes the calling window and the
// rule's argument, in that order, then tests the caller. A failure answers
// the call with the argument's error or the rule's refusal. The window handle
// is released before the command runs.
bool from_own_page(fw::CommandCall& call, const OwnPage& rule) {
  auto window = fw::command_window_arg(call);
  if (rule.key_first.empty()) {
    if (!args_ok_or_reply_error(call, window)) return false;
  } else if (!args_ok_or_reply_error(call, window, fw::command_string_arg(call, rule.key_first))) {
    return false;
  }
  if (!is_own_page(*window, call.page_url)) {
    call.reply.error(std::string(rule.refusal));
    return false;
  }
  return true;
}

void run(const Row& row, fw::CommandCall&& call) {
  if (row.own_page && !from_own_page(call, *row.own_page)) return;
  row.command(std::move(call));
}

}  // namespace

bool invoke_handler(fw::CommandCall&& call) {
  for (const Row& row : kCommands) {
    if (row.name != call.name) continue;
    if (row.runs == Runs::Inline) {
      run(row, std::move(call));
    } else {
      // The task owns the call and answers it when it ends; the own-page
      // test is part of the task.
      fw::Runtime::get().spawn(
          [&row, call = std::move(call)]() mutable { run(row, std::move(call)); });
    }
    return true;
  }
  return false;
}

std::optional<std::string_view> own_page_refusal(std::string_view name) {
  for (const Row& row : kCommands) {
    if (row.name == name && row.own_page) return row.own_page->refusal;
  }
  return std::nullopt;
}

std::vector<std::string_view> handled_commands() {
  std::vector<std::string_view> names;
  for (const Row& row : kCommands) names.push_back(row.name);
  return names;
}

}  // namespace kavro

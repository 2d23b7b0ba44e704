// The speech commands: tts_available, tts_speak and tts_stop, and the child
// processes they start ("which" to find the speech client, "spd-say" to
// cancel and to speak). Every child is started from an argument vector with
// posix_spawn, never through a shell.
#include "src/commands/speech.h"

#include <fcntl.h>
#include <glib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <expected>
#include <limits>
#include <string_view>
#include <system_error>
#include <vector>

#include "framework/args.h"
#include "shared-signin/src/locale.h"

namespace kavro {
namespace {

constexpr std::string_view kSpeechClient = "spd-say";
// The most characters (Unicode scalar values) of one text that are spoken.
constexpr std::size_t kMaxSpokenChars = 400;

// Where a child's standard output and standard error go.
enum class ChildOutput { Inherit, Discard };

// posix_spawn's attribute and file-action records, destroyed with their owner.
struct SpawnSetup {
  SpawnSetup() {
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_init(&actions);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  posix_spawnattr_t attr;
  posix_spawn_file_actions_t actions;
};

std::string errno_text(int error) {
  return std::generic_category().message(error);
}

// Process boundary: starts `args[0]`, looked up on PATH, with the arguments
// as they are (no shell), and returns its pid. posix_spawn starts it without
// copying this large process (a fork costs several milliseconds here). The
// child gets our standard input, standard output and error as asked, no
// other descriptor of ours, an empty signal mask and default handlers.
std::expected<pid_t, std::string> start_process(std::vector<std::string> args, ChildOutput output) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  SpawnSetup setup;
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  // Each step answers 0 or an error number, like posix_spawnp itself.
  int error = posix_spawnattr_setsigmask(&setup.attr, &none);
  if (error == 0) error = posix_spawnattr_setsigdefault(&setup.attr, &all);
  if (error == 0) {
    error = posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  for (int stream : {STDOUT_FILENO, STDERR_FILENO}) {
    if (error == 0 && output == ChildOutput::Discard) {
      error = posix_spawn_file_actions_addopen(&setup.actions, stream, "/dev/null", O_WRONLY, 0);
    }
  }
  if (error == 0)
    error = posix_spawn_file_actions_addclosefrom_np(&setup.actions, STDERR_FILENO + 1);

  pid_t pid = 0;
  if (error == 0) {
    error = posix_spawnp(&pid, argv[0], &setup.actions, &setup.attr, argv.data(), environ);
  }
  if (error != 0) return std::unexpected(errno_text(error));
  return pid;
}

// Starts the program and waits for it on the calling thread. The answer is
// whether it exited with status 0; the error says why it could not start.
std::expected<bool, std::string> run_process(std::vector<std::string> args, ChildOutput output) {
  auto pid = start_process(std::move(args), output);
  if (!pid) return std::unexpected(pid.error());
  int status = 0;
  while (waitpid(*pid, &status, 0) < 0) {
    if (errno != EINTR) return false;  // its status is lost: not a success
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Process boundary: the child runs on by itself and nothing waits for it. A
// child watch on GLib's default main context reaps it when it exits, so it
// never stays behind as a zombie; the GTK main loop dispatches the watch on
// the GTK thread.
std::expected<void, std::string> spawn_process(std::vector<std::string> args, ChildOutput output) {
  auto pid = start_process(std::move(args), output);
  if (!pid) return std::unexpected(pid.error());
  // GLib has reaped the child when the callback runs; closing the pid is
  // only the portable end of the watch.
  g_child_watch_add(
      *pid, [](GPid done, gint, gpointer) { g_spawn_close_pid(done); }, nullptr);
  return {};
}

// Speech in progress stops; whether the client managed that is not looked at.
void cancel_speech(const std::string& backend) {
  (void)run_process({backend, "-C"}, ChildOutput::Inherit);
}

// The first `max_chars` characters of UTF-8 text: the cut falls before the
// lead byte of the first character past the limit, never inside one.
std::string_view first_chars(std::string_view text, std::size_t max_chars) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if ((byte & 0xC0) == 0x80) continue;  // continuation byte
    if (chars == max_chars) return text.substr(0, i);
    ++chars;
  }
  return text;
}

// Whether nothing but Unicode white space is in the text (JSON texts are
// always UTF-8).
bool is_blank(std::string_view text) { return trim_whitespace(text).empty(); }

// A JSON number as a 32-bit float; magnitudes beyond its range become
// infinities (a plain conversion of those would be undefined).
float to_float(double value) {
  constexpr double kMax = std::numeric_limits<float>::max();
  if (value > kMax) return std::numeric_limits<float>::infinity();
  if (value < -kMax) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(value);
}

// The client's rate argument: the rate bounded to 0.1 .. 2.0, as the percent
// off normal speed, -90 .. 100. Computed in floats; std::round takes halves
// away from zero.
int rate_percent(float rate) {
  const float bounded = std::min(2.0f, std::max(0.1f, rate));
  return static_cast<int>(std::round((bounded - 1.0f) * 100.0f));
}

// The client's language: the tag's part before the first "-" or "_".
std::string language_of(std::string_view tag) {
  return std::string(tag.substr(0, tag.find_first_of("-_")));
}

// Each step takes one argument; a failure answers the call, and the command
// stops.
template <class T>
bool take(fw::CommandCall& call, const std::expected<T, std::string>& arg) {
  if (!arg) call.reply.error(arg.error());
  return arg.has_value();
}

// The probe result of tts_available, kept for the life of the process.
// Touched only on the GTK thread, so it needs no lock.
struct ProbeCache {
  bool probed = false;
  bool available = false;
};
ProbeCache tts_probe_cache;

}  // namespace

std::optional<std::string> find_tts_backend() {
  auto found = run_process({"which", std::string(kSpeechClient)}, ChildOutput::Discard);
  if (found && *found) return std::string(kSpeechClient);
  return std::nullopt;
}

void tts_available(fw::CommandCall&& call) {
  if (!tts_probe_cache.probed) {
    tts_probe_cache.available = find_tts_backend().has_value();
    tts_probe_cache.probed = true;
  }
  call.reply.ok(fw::bool_reply(tts_probe_cache.available));
}

void tts_speak(fw::CommandCall&& call) {
  const auto text = fw::command_string_arg(call, "text");
  if (!take(call, text)) return;
  const auto lang = fw::command_opt_string_arg(call, "lang");
  if (!take(call, lang)) return;
  // The bridge's number reader gives its own text for a rate of any other
  // JSON type.
  const auto rate = fw::command_opt_number_arg(call, "rate");
  if (!take(call, rate)) return;
  const float rate_value = rate->has_value() ? to_float(**rate) : 1.0f;

  // Looked for on every call: the client may have come or gone since the
  // first tts_available.
  const auto backend = find_tts_backend();
  if (!backend) {
    call.reply.error("no tts backend");
    return;
  }
  const std::string_view spoken = first_chars(*text, kMaxSpokenChars);
  if (is_blank(spoken)) {
    call.reply.ok(fw::null_reply());
    return;
  }
  // A new text always interrupts the one being spoken.
  cancel_speech(*backend);

  // "--" ends the options, so a text that begins with "-" is spoken as text.
  std::vector<std::string> args{*backend, "-r", std::to_string(rate_percent(rate_value))};
  if (lang->has_value()) {
    args.push_back("-l");
    args.push_back(language_of(**lang));
  }
  args.push_back("--");
  args.emplace_back(spoken);
  auto started = spawn_process(std::move(args), ChildOutput::Discard);
  if (!started) {
    call.reply.error(started.error());
    return;
  }
  call.reply.ok(fw::null_reply());
}

void tts_stop(fw::CommandCall&& call) {
  if (auto backend = find_tts_backend()) cancel_speech(*backend);
  call.reply.ok(fw::null_reply());
}

}  // namespace kavro

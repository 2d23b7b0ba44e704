// Child processes: posix_spawn with a clean signal state and only the
// standard descriptors, waiting on the calling thread, or reaping through a
// GLib child watch.
#include "src/process.h"

#include <fcntl.h>
#include <glib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace kavro {
namespace {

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

}  // namespace

// Process boundary: posix_spawn starts the child without copying this large
// process (a fork costs several milliseconds here). The child gets our
// standard input, standard output and error as asked, no other descriptor of
// ours, an empty signal mask and default handlers.
std::expected<pid_t, std::string> start_process(std::vector<std::string> args, ChildOutput output) {
  if (args.empty()) return std::unexpected(errno_text(EINVAL));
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

std::expected<std::string, std::string> current_executable() {
  std::error_code error;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::unexpected(error.message());
  return exe.string();
}

}  // namespace kavro

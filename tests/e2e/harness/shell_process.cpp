// Starting, watching and ending a program under test (see shell_process.h).
#include "tests/e2e/harness/shell_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>
#include <utility>

#include "tests/e2e/harness/proc.h"
#include "tests/sanitizer/options.h"
#include "tests/sanitizer/report.h"

namespace e2e {
namespace {

#ifdef KAVRO_SANITIZE
// Runs one program in a scratch directory of its own, with an environment put together here and
// not simply inherited. start spawns it as leader of a new process group and keeps its pid and,
// where the kernel offers one, a pidfd. Waiting and ending both go through status_, which is
// filled once, when the child is reaped, and answers later calls. The destructor ends the program,
// then in a sanitized build reads its reports, and only then removes the directory that holds
// them.
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// A file that cannot be opened reads as an empty string.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Takes the error as an argument because posix_spawn returns its code and does not promise to set
// errno.
std::string errno_text(std::string_view what, int error) {
  return std::string(what) + ": " + std::strerror(error);
}

// Translates the raw status from waitpid. On Linux, exit(3) arrives as 0x300 and gives code 3; a
// death by SIGKILL arrives as 9 and gives signal 9.
ExitStatus decode(int raw) {
  ExitStatus s;
  if (WIFEXITED(raw)) {
    s.exited = true;
    s.code = WEXITSTATUS(raw);
  } else if (WIFSIGNALED(raw)) {
    s.signal = WTERMSIG(raw);
  }
  return s;
}

std::filesystem::path scratch_root() {
  for (const char* name : {"KAVRO_E2E_DIR", "TMPDIR"}) {
    const char* value = std::getenv(name);
    // A variable that is set but empty counts as unset, so the next choice is tried.
    if (value != nullptr && *value != '\0') return value;
  }
  return "/tmp";
}

// RAII for the posix_spawn attribute and file-action objects.
struct SpawnSetup {
  posix_spawnattr_t attr;
  posix_spawn_file_actions_t actions;
  SpawnSetup() {
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_init(&actions);
  }
  // A copy would destroy the same two spawn objects a second time.
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
};

}  // namespace

std::string ExitStatus::describe() const {
  if (exited) return "exit status " + std::to_string(code);
  if (signal != 0) return std::string("killed by signal ") + strsignal(signal);
  return "unknown status";
}

std::expected<ShellProcess, std::string> ShellProcess::start(ShellOptions options) {
  std::error_code ec;
  // Both tests are needed: access with X_OK also succeeds for a directory that may be entered.
  if (!std::filesystem::is_regular_file(options.binary, ec) ||
      access(options.binary.c_str(), X_OK) != 0) {
    return std::unexpected("not an executable file: " + options.binary.string());
  }

  ShellProcess p;
  std::string pattern = (scratch_root() / "shell.XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return std::unexpected(errno_text("mkdtemp", errno));
  // From here on p owns the directory, so each early return below removes it through p's
  // destructor.
  p.dir_ = pattern;
  p.home_ = p.dir_ / "home";
  const std::filesystem::path runtime = p.dir_ / "xdg-runtime";
  for (const auto& d :
       {p.home_, p.dir_ / "xdg-data", p.dir_ / "xdg-cache", p.dir_ / "xdg-config", runtime}) {
    std::filesystem::create_directories(d, ec);
    if (ec) return std::unexpected("cannot create " + d.string() + ": " + ec.message());
  }
  // The XDG rules want the runtime directory open to its owner only.
  std::filesystem::permissions(runtime, std::filesystem::perms::owner_all, ec);

  auto& env = p.env_;
  const char* path = std::getenv("PATH");
  std::string path_value = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  if (options.path_first) path_value = options.path_first->string() + ":" + path_value;
  env["PATH"] = path_value;
  // Besides PATH, these are the variables taken over from the test's own environment by name; one
  // that is not set there stays unset.
  for (const char* name : {"DISPLAY", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS"}) {
    if (const char* value = std::getenv(name)) env[name] = value;
  }
  env["GDK_BACKEND"] = "x11";
  env["NO_AT_BRIDGE"] = "1";
  env["HOME"] = p.home_.string();
  env["XDG_DATA_HOME"] = (p.dir_ / "xdg-data").string();
  env["XDG_CACHE_HOME"] = (p.dir_ / "xdg-cache").string();
  env["XDG_CONFIG_HOME"] = (p.dir_ / "xdg-config").string();
  env["XDG_RUNTIME_DIR"] = runtime.string();
  if (kSanitized) {
    // The sanitizer options, and a report file of its own (and of every
    // sanitized program it starts): sanitizer.PID in its directory.
    for (auto& [name, value] : sanitizer::options_env(p.dir_ / "sanitizer")) env[name] = value;
  }
  // The order decides who wins: the test's values replace the defaults and sanitizer options
  // above, and a name in `unset` is removed even if `env` has just set it.
  for (auto& [name, value] : options.env) env[name] = value;
  for (const auto& name : options.unset) env.erase(name);

  std::vector<std::string> env_strings;
  for (const auto& [name, value] : env) env_strings.push_back(name + "=" + value);
  std::vector<char*> envp;
  // Pointers are taken only once env_strings is complete. Growing the vector moves its strings,
  // and short ones keep their text inside the object, so earlier pointers would dangle.
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);

  p.binary_ = options.binary;
  p.args_ = options.args;
  std::string argv0 = options.binary.string();
  std::vector<char*> argv{argv0.data()};
  for (auto& a : p.args_) argv.push_back(a.data());
  argv.push_back(nullptr);

  SpawnSetup setup;
  const std::string out = (p.dir_ / "stdout.txt").string();
  const std::string err = (p.dir_ / "stderr.txt").string();
  // File actions run in the child in the order they are added: the three standard streams are
  // opened first, then everything from descriptor 3 up is closed, and last the directory changes.
  posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&setup.actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addopen(&setup.actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
  posix_spawn_file_actions_addchdir_np(&setup.actions, p.home_.c_str());
  // Its own process group, so that whatever it leaves behind can be swept.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  // The group, mask and default signals set below take effect only if their flags are given here.
  posix_spawnattr_setflags(&setup.attr,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  // Group 0 means a new group whose id is the child's own pid; the kill(-pid_) calls in terminate
  // rely on that.
  posix_spawnattr_setpgroup(&setup.attr, 0);
  // The blocked and ignored signals of the test would otherwise pass to the child, and a blocked
  // or ignored SIGTERM would make terminate wait out its whole grace period.
  posix_spawnattr_setsigmask(&setup.attr, &none);
  posix_spawnattr_setsigdefault(&setup.attr, &all);

  pid_t pid = -1;
  if (int rc =
          posix_spawn(&pid, argv0.c_str(), &setup.actions, &setup.attr, argv.data(), envp.data());
      rc != 0) {
    return std::unexpected(errno_text("posix_spawn " + argv0, rc));
  }
  p.pid_ = pid;
  p.pidfd_ = static_cast<int>(
      syscall(SYS_pidfd_open, pid, 0));  // -1 on old kernels: then waits poll waitpid
  return p;
}

// The assignment looks at this object's own pid_ and pidfd_ first, so their default values must
// mean that there is nothing to end or close.
ShellProcess::ShellProcess(ShellProcess&& other) noexcept {
  *this = std::move(other);
}

ShellProcess& ShellProcess::operator=(ShellProcess&& other) noexcept {
  if (this == &other) return *this;
  if (pid_ > 0) terminate();
  if (pidfd_ >= 0) close(pidfd_);
  // The source is left with no process, no descriptor and no directory, so its destructor has
  // nothing to end, close or remove.
  pid_ = std::exchange(other.pid_, -1);
  pidfd_ = std::exchange(other.pidfd_, -1);
  status_ = std::exchange(other.status_, std::nullopt);
  binary_ = std::move(other.binary_);
  args_ = std::move(other.args_);
  env_ = std::move(other.env_);
  dir_ = std::exchange(other.dir_, {});
  home_ = std::exchange(other.home_, {});
  return *this;
}

// The program must end before its reports are read, since a leak check writes at exit, and the
// reports must be read before the directory goes. ADD_FAILURE records a failure without returning,
// so the cleanup still follows.
ShellProcess::~ShellProcess() {
  if (pid_ > 0) terminate();
  if (pidfd_ >= 0) close(pidfd_);
  if (kSanitized && !dir_.empty()) {
    // The test that started it fails on a fault that a sanitizer reported.
    for (const auto& fault : sanitizer_faults()) ADD_FAILURE() << fault;
  }
  if (!dir_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
}

// A look with no waiting. It can reap the child, in which case the exit status stays in status_
// for later calls.
bool ShellProcess::running() {
  return pid_ > 0 && !wait_exit(Deadline(0ms));
}

std::optional<ExitStatus> ShellProcess::wait_exit(const Deadline& deadline) {
  // waitpid reports the end of a child only once, so the stored status must answer from then on.
  if (status_) return status_;
  if (pid_ <= 0) return std::nullopt;
  auto reaped = [this] {
    int raw = 0;
    pid_t r = waitpid(pid_, &raw, WNOHANG);
    // With WNOHANG, waitpid returns 0 while the child still runs; status_ then stays empty and the
    // wait goes on.
    if (r == pid_) status_ = decode(raw);
    if (r < 0 && errno == ECHILD) status_ = ExitStatus{};  // reaped elsewhere
    return status_.has_value();
  };
  if (pidfd_ < 0) {
    poll_until(deadline, reaped, 10ms);
    return status_;
  }
  for (;;) {
    if (reaped()) return status_;
    // A pidfd becomes readable when its process ends, so poll wakes at once and no sleep interval
    // is needed.
    pollfd fd{.fd = pidfd_, .events = POLLIN, .revents = 0};
    int ms = static_cast<int>(deadline.remaining().count());
    int r = poll(&fd, 1, ms);
    // Time is up, but the child may have ended just now, so it is checked once more. An
    // interrupted poll goes round the loop again with the time that remains.
    if (r == 0) return reaped() ? status_ : std::nullopt;
    if (r < 0 && errno != EINTR) {
      poll_until(deadline, reaped, 10ms);
      return status_;
    }
  }
}

void ShellProcess::reap_blocking() {
  if (status_ || pid_ <= 0) return;
  int raw = 0;
  pid_t r;
  do {
    r = waitpid(pid_, &raw, 0);
  } while (r < 0 && errno == EINTR);
  // Sets a status even when waitpid fails, because terminate reads status_ without a check
  // afterwards.
  status_ = r == pid_ ? decode(raw) : ExitStatus{};
}

ExitStatus ShellProcess::terminate() {
  // Under the sanitizers the end takes longer: the leak check runs then.
  return terminate(kSanitized ? 30s : 3s);
}

ExitStatus ShellProcess::terminate(std::chrono::milliseconds grace) {
  // Covers an object that never started a program or was moved from.
  if (pid_ <= 0) return status_.value_or(ExitStatus{});
  if (!wait_exit(Deadline(0ms))) {
    kill(pid_, SIGTERM);
    if (!wait_exit(Deadline(grace))) {
      // The first kill reaches the whole group, the second the program itself should it have moved
      // to another group.
      kill(-pid_, SIGKILL);
      kill(pid_, SIGKILL);
      // SIGKILL cannot be ignored; the bound only guards against a process
      // stuck in the kernel, which is then left to the sandbox to end.
      if (!wait_exit(Deadline(10s))) reap_blocking();
    }
  }
  // Whatever it started and left in its process group goes too.
  kill(-pid_, SIGKILL);
  // status_ has a value on each path to here: either a wait_exit succeeded or reap_blocking filled
  // it.
  return *status_;
}

// Draws on two sources: the report files in the sanitizer directory, of which only those judged a
// fault are kept, and the lines of standard error that ubsan_reports picks out. Each entry carries
// its reasons, and one from a file the full report as well.
std::vector<std::string> ShellProcess::sanitizer_faults() const {
  std::vector<std::string> out;
  for (const auto& file : sanitizer::report_files(dir_ / "sanitizer")) {
    const std::string text = read_file(file);
    const auto verdict = sanitizer::judge(text, sanitizer::this_build());
    if (!verdict.fault) continue;
    std::string what =
        binary_.string() + ": a sanitizer reported a fault (" + file.filename().string() + ")";
    for (const auto& why : verdict.why) what += "\n  " + why;
    out.push_back(what + "\n" + text);
  }
  if (auto ub = sanitizer::ubsan_reports(stderr_text()); !ub.empty()) {
    std::string what = binary_.string() + ": UndefinedBehaviorSanitizer reported on standard error";
    for (const auto& line : ub) what += "\n  " + line;
    out.push_back(what);
  }
  return out;
}

std::string ShellProcess::stdout_text() const {
  return read_file(dir_ / "stdout.txt");
}
std::string ShellProcess::stderr_text() const {
  return read_file(dir_ / "stderr.txt");
}

std::expected<std::map<std::string, std::string>, std::string> ShellProcess::environ() const {
  if (pid_ <= 0) return std::unexpected("no process");
  // pid_ is kept after the program has ended, so a call made after it was reaped gets the read
  // error from process_environ.
  return process_environ(pid_);
}

std::string ShellProcess::describe() const {
  std::string text = binary_.string();
  for (const auto& a : args_) text += " '" + a + "'";
  // "(running)" means only that no exit has been collected yet; this method does not look for one
  // itself.
  text += status_ ? " (" + status_->describe() + ")" : " (running)";
  std::string err = stderr_text();
  constexpr std::size_t kTail = 4000;
  // Keeps the end of the text, where the latest output is: of 5000 bytes the last 4000 remain,
  // after "...".
  if (err.size() > kTail) err = "..." + err.substr(err.size() - kTail);
  if (!err.empty()) text += "\n--- stderr ---\n" + err;
  return text;
}

}  // namespace e2e

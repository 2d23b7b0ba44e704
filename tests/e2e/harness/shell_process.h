// A program under test (the shell, or bare_view) started with a clean
// environment of its own: fresh HOME and XDG directories, the sandbox's
// display and D-Bus session, optionally recorders first on PATH. Its output
// goes to files; it is always killed and reaped at the end.
#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/harness/deadline.h"

namespace e2e {

struct ExitStatus {
  bool exited = false;  // false: ended by a signal
  int code = -1;        // the exit code when exited
  int signal = 0;       // the signal otherwise

  bool ok() const { return exited && code == 0; }
  std::string describe() const;
};

struct ShellOptions {
  explicit ShellOptions(std::filesystem::path program = {}, std::vector<std::string> arguments = {})
      : binary(std::move(program)), args(std::move(arguments)) {}
  ShellOptions& set_env(std::string name, std::string value) {
    env[std::move(name)] = std::move(value);
    return *this;
  }
  ShellOptions& unset_env(std::string name) {
    unset.push_back(std::move(name));
    return *this;
  }
  ShellOptions& put_first_on_path(std::filesystem::path dir) {
    path_first = std::move(dir);
    return *this;
  }

  std::filesystem::path binary;
  std::vector<std::string> args;
  // Added to (or replacing) the clean environment; an empty value is set empty.
  std::map<std::string, std::string> env;
  // Removed from the clean environment (after `env` is applied).
  std::vector<std::string> unset;
  // Put first on PATH (a recorder directory).
  std::optional<std::filesystem::path> path_first;
};

class ShellProcess {
 public:
  // The clean environment: PATH, DISPLAY, XAUTHORITY, DBUS_SESSION_BUS_ADDRESS
  // of the caller, GDK_BACKEND=x11, NO_AT_BRIDGE=1, and fresh HOME,
  // XDG_DATA_HOME, XDG_CACHE_HOME, XDG_CONFIG_HOME and XDG_RUNTIME_DIR (0700);
  // no locale, proxy or Wayland variables.
  static std::expected<ShellProcess, std::string> start(ShellOptions options);

  ShellProcess(ShellProcess&& other) noexcept;
  ShellProcess& operator=(ShellProcess&& other) noexcept;
  ShellProcess(const ShellProcess&) = delete;
  ShellProcess& operator=(const ShellProcess&) = delete;
  ~ShellProcess();  // terminate(), then the private directory goes

  pid_t pid() const { return pid_; }
  bool running();
  // The exit status once the process ended, or nothing at the deadline (the
  // process is then still running).
  std::optional<ExitStatus> wait_exit(const Deadline& deadline);
  // SIGTERM to the process, SIGKILL to its group after `grace` (3 s; 30 s in
  // the sanitized build, whose leak check runs at the end), reaped; the
  // status.
  ExitStatus terminate();
  ExitStatus terminate(std::chrono::milliseconds grace);

  // In the sanitized build: each fault that a sanitizer reported in it or in
  // a sanitized program it started, with the report; leaks that only the
  // system libraries made are no fault (tests/sanitizer/report.h). The
  // process is destroyed with an added test failure for each of them.
  std::vector<std::string> sanitizer_faults() const;

  std::string stdout_text() const;
  std::string stderr_text() const;
  // The environment it was started with, read back (/proc/PID/environ; see
  // process_environ() about later setenv() calls).
  std::expected<std::map<std::string, std::string>, std::string> environ() const;
  // The environment it was started with.
  const std::map<std::string, std::string>& start_env() const { return env_; }

  const std::filesystem::path& dir() const { return dir_; }  // holds home/, xdg-*/...
  const std::filesystem::path& home() const { return home_; }
  // Binary, arguments, status and the tail of stderr, for failure messages.
  std::string describe() const;

 private:
  ShellProcess() = default;
  void reap_blocking();

  pid_t pid_ = -1;
  int pidfd_ = -1;
  std::optional<ExitStatus> status_;
  std::filesystem::path binary_;
  std::vector<std::string> args_;
  std::map<std::string, std::string> env_;
  std::filesystem::path dir_;
  std::filesystem::path home_;
};

}  // namespace e2e

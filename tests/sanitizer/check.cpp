// sanitizer_check PROGRAM [ARGS...]: runs a test program of the sanitized
// build with the sanitizer options of this repository, every report of it
// and of the sanitized programs it starts going to files of their own, and
// fails when any of them shows a fault (see report.h); otherwise it ends as
// the program did. The reports are printed on standard error either way.
//
// The options make a report, never the exit status, tell of a fault
// (exitcode=0): a test program's status stays its own verdict, and the
// leaks that system libraries make by themselves can be told apart here.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/sanitizer/options.h"
#include "tests/sanitizer/report.h"

extern char** environ;

namespace {

// The program, for the signal handler: a signal to the checker goes on to it.
volatile sig_atomic_t child = -1;

void pass_on(int sig) {
  if (child > 0) kill(child, sig);
}

// Copies the program's standard error to ours until the pipe ends, or until
// the program has ended and the pipe stayed quiet for two seconds (a process
// it left behind may hold the pipe); gives all of it.
std::string pass_on_output(int fd, pid_t pid) {
  std::string all;
  char buf[4096];
  for (;;) {
    siginfo_t info{};
    const bool ended =
        waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
    pollfd p{.fd = fd, .events = POLLIN, .revents = 0};
    const int ready = poll(&p, 1, ended ? 2000 : 200);
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) {
      if (ended) break;
      continue;
    }
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    all.append(buf, std::size_t(n));
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = write(2, buf + done, std::size_t(n - done));
      if (w <= 0) break;
      done += w;
    }
  }
  return all;
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: sanitizer_check PROGRAM [ARGS...]\n");
    return 2;
  }
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/kavro-sanitizer.XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    std::fprintf(stderr, "sanitizer_check: mkdtemp: %s\n", std::strerror(errno));
    return 2;
  }
  const std::filesystem::path dir = pattern;
  const std::filesystem::path prefix = dir / "report";
  sanitizer::set_options(prefix);

  // Process boundary: the program's standard error comes through a pipe,
  // passed on as it comes and kept for UBSan's reports, which go there.
  int err_pipe[2];
  if (pipe2(err_pipe, O_CLOEXEC) != 0) {
    std::fprintf(stderr, "sanitizer_check: pipe: %s\n", std::strerror(errno));
    return 2;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) signal(sig, pass_on);
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, argv[1], &actions, nullptr, argv + 1, environ);
  child = pid;
  posix_spawn_file_actions_destroy(&actions);
  close(err_pipe[1]);
  if (spawned != 0) {
    std::fprintf(stderr, "sanitizer_check: cannot start %s: %s\n", argv[1], std::strerror(spawned));
    return 2;
  }
  const std::string output = pass_on_output(err_pipe[0], pid);
  close(err_pipe[0]);
  int raw = 0;
  while (waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
  }
  child = -1;

  bool fault = false;
  if (auto ub = sanitizer::ubsan_reports(output); !ub.empty()) {
    for (const auto& line : ub) std::cerr << "sanitizer_check: UBSan: " << line << "\n";
    fault = true;
  }
  for (const auto& file : sanitizer::report_files(prefix)) {
    const std::string text = read_file(file);
    const auto verdict = sanitizer::judge(text, sanitizer::this_build());
    if (verdict.fault) {
      std::cerr << "sanitizer_check: report " << file.filename().string() << " of " << argv[1]
                << ":\n"
                << text << "\n";
    } else {
      std::cerr << "sanitizer_check: " << file.filename().string() << ": " << verdict.foreign_leaks
                << " leak(s) of system libraries only\n";
    }
    for (const auto& why : verdict.why) std::cerr << "sanitizer_check: " << why << "\n";
    fault = fault || verdict.fault;
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  if (fault) {
    std::cerr << "sanitizer_check: FAILED: a sanitizer reported a fault in";
    for (int i = 1; i < argc; ++i) std::cerr << " " << argv[i];
    std::cerr << "\n";
    return 1;
  }
  if (WIFEXITED(raw)) return WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
  return 1;
}

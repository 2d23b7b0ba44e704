// signin_state_bench: how long `kavro --kavro-signin-state` takes as a whole
// process, against `secret-tool lookup` of the same secret-store item (the
// same three attributes), with a stored record and the keyring of the test
// sandbox running.
//
//   tests/e2e/sandbox build/bench/signin_state_bench [--runs N] [--warmup N]
//
// Each run is the wall time from just before the program is spawned to its
// reaping; the two programs alternate, both with the sandbox's environment
// and their output into a pipe that is read to the end. It prints the
// median, minimum and maximum of each and the ratio of the medians (target:
// at most 1.5). Exit status: 0 once measured (target met or not), 1 when a
// run fails or prints something unexpected, 2 on bad arguments, 77 outside
// the sandbox.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shared-signin/src/record.h"
#include "shared-signin/src/vault.h"
#include "src/signin/service.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kSkip = 77;
constexpr double kTarget = 1.5;

struct Run {
  double ms = 0;
  int status = -1;
  std::string out;
};

// Spawns the program with this process's environment, reads its standard
// output to the end, reaps it; the wall time covers all of that.
std::optional<Run> run_once(const std::vector<std::string>& argv) {
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  Run run;
  const auto start = Clock::now();
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_fds[1]);
  if (rc != 0) {
    close(pipe_fds[0]);
    std::fprintf(stderr, "cannot start %s: %s\n", args[0], std::strerror(rc));
    return std::nullopt;
  }
  char buf[4096];
  for (;;) {
    const ssize_t n = read(pipe_fds[0], buf, sizeof buf);
    if (n > 0) {
      run.out.append(buf, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  close(pipe_fds[0]);
  int raw = 0;
  while (waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
  }
  run.ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  return run;
}

struct Summary {
  double median = 0, min = 0, max = 0;
};

Summary summarize(std::vector<double> values) {
  std::ranges::sort(values);
  const std::size_t n = values.size();
  Summary s;
  s.median = n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  s.min = values.front();
  s.max = values.back();
  return s;
}

struct Program {
  std::string name;
  std::vector<std::string> argv;
  std::string expected_out;
  std::vector<double> times;
};

}  // namespace

int main(int argc, char** argv) {
  int runs = 20;
  int warmup = 2;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if ((arg == "--runs" || arg == "--warmup") && i + 1 < argc) {
      (arg == "--runs" ? runs : warmup) = std::atoi(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: %s [--runs N] [--warmup N]\n", argv[0]);
      return 2;
    }
  }
  if (runs < 1 || warmup < 0) return 2;
  if (std::getenv("KAVRO_E2E_DIR") == nullptr) {
    std::fprintf(stderr, "skipped: run inside tests/e2e/sandbox (it has the keyring)\n");
    return kSkip;
  }

  const shared_signin::VaultIds ids = kavro::vault_ids();
  auto record = shared_signin::SharedRecord::make("bench-user", "bench-refresh-token-0123456789");
  if (!record) return 1;
  const std::string json = record->to_json();
  if (auto stored = shared_signin::vault_store(ids, json); !stored) {
    std::fprintf(stderr, "cannot store the record: %s\n", stored.error().c_str());
    return 1;
  }

  std::vector<Program> programs = {
      {"kavro --kavro-signin-state",
       {KAVRO_BIN, "--kavro-signin-state"},
       "shared sign-in: signed in\n",
       {}},
      {"secret-tool lookup",
       {"secret-tool", "lookup", "service", ids.service, "username", ids.user, "target", "default"},
       json,
       {}},
  };
  int failures = 0;
  for (int i = 0; i < warmup + runs && failures == 0; ++i) {
    for (auto& p : programs) {
      auto run = run_once(p.argv);
      if (!run || run->status != 0 || run->out != p.expected_out) {
        std::fprintf(stderr, "%s: status %d, printed '%s'\n", p.name.c_str(),
                     run ? run->status : -1, run ? run->out.c_str() : "");
        ++failures;
        break;
      }
      if (i >= warmup) p.times.push_back(run->ms);
    }
  }
  (void)shared_signin::vault_delete(ids);
  if (failures != 0) return 1;

  std::printf("process wall time, %d runs each (after %d warm-up), ms:\n", runs, warmup);
  std::vector<Summary> summaries;
  for (const auto& p : programs) {
    summaries.push_back(summarize(p.times));
    std::printf("  %-28s median %7.2f  min %7.2f  max %7.2f\n", p.name.c_str(),
                summaries.back().median, summaries.back().min, summaries.back().max);
  }
  const double ratio = summaries[0].median / summaries[1].median;
  std::printf("ratio of medians: %.2f (target <= %.2f): %s\n", ratio, kTarget,
              ratio <= kTarget ? "met" : "NOT met");
  return 0;
}

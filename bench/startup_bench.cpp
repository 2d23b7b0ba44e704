// startup_bench: start-up time and memory of the shell against bare_view, a
// window holding a bare WebKitGTK web view, both opening the panel page of the
// fake service inside tests/e2e/sandbox.
//
//   tests/e2e/sandbox build/bench/startup_bench [--runs N] [--warmup N]
//
// Start-up is the time from just before the program is spawned to the moment
// the fake service receives the beacon the panel page posts after a double
// requestAnimationFrame, i.e. once its first frame is on screen. Memory is
// the proportional set size (Pss in /proc/PID/smaps_rollup) summed over the
// program and all its descendants (the WebKit web and network processes),
// taken about a second after the beacon; Rss summed the same way is shown
// for reference. The runs alternate between the two programs, each with
// fresh HOME and XDG directories. Exit status: 0 once measured (targets met
// or not), 1 when a run fails, 2 on bad arguments, 77 outside the sandbox.
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "first_frame.h"
#include "tests/e2e/harness/deadline.h"
#include "tests/e2e/harness/fake_service.h"
#include "tests/e2e/harness/proc.h"
#include "tests/e2e/harness/shell_process.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kSkip = 77;
constexpr std::string_view kPanel = "https://app.kavro.io/app/quillet?standalone=1&sv=1.0.0.2";
constexpr double kStartupTarget = 1.05;
constexpr double kMemoryTarget = 1.05;
constexpr auto kFrameDeadline = 60s;
constexpr auto kSettle = 1s;

struct Program {
  std::string name;
  std::filesystem::path binary;
  std::vector<std::string> args;
};

// Memory of a process tree, in KiB: Pss in all and by program, and Rss,
// which unlike Pss does not depend on what else on the machine maps the same
// libraries.
struct TreeMemory {
  double pss_kib = 0;
  double rss_kib = 0;
  std::map<std::string, double> pss_by_name;
  int processes = 0;
  std::vector<std::string> unreadable;  // live processes whose figures could not be read
};

struct Sample {
  double startup_ms = 0;
  TreeMemory memory;
};

struct Summary {
  double median = 0;
  double min = 0;
  double max = 0;
};

Summary summarize(std::vector<double> values) {
  Summary s;
  if (values.empty()) return s;
  std::ranges::sort(values);
  const std::size_t n = values.size();
  s.median = n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  s.min = values.front();
  s.max = values.back();
  return s;
}

struct Rollup {
  double pss_kib = 0;
  double rss_kib = 0;
};

// The totals of /proc/PID/smaps_rollup; nothing when the process is gone (a
// zombie has no mappings left, and no such lines).
std::optional<Rollup> rollup(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string line;
  Rollup r;
  bool seen = false;
  auto value = [&line](std::string_view key) {
    return std::strtod(line.c_str() + key.size(), nullptr);
  };
  while (std::getline(in, line)) {
    if (line.starts_with("Pss:")) {
      r.pss_kib = value("Pss:");
      seen = true;
    } else if (line.starts_with("Rss:")) {
      r.rss_kib = value("Rss:");
    }
  }
  if (!seen) return std::nullopt;
  return r;
}

// The program a process runs: the file name of its argv[0] (the command
// name in /proc/PID/comm is cut at 15 characters).
std::string program_name(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  std::string argv0;
  if (std::getline(in, argv0, '\0') && !argv0.empty()) {
    return std::filesystem::path(argv0).filename().string();
  }
  return e2e::process_name(pid);
}

TreeMemory tree_memory(pid_t root) {
  std::vector<pid_t> pids = e2e::descendant_pids(root);
  pids.insert(pids.begin(), root);
  TreeMemory m;
  for (pid_t p : pids) {
    const std::string name = program_name(p);
    auto figures = rollup(p);
    if (!figures) {
      if (e2e::process_alive(p)) m.unreadable.push_back(std::to_string(p) + " " + name);
      continue;
    }
    m.pss_kib += figures->pss_kib;
    m.rss_kib += figures->rss_kib;
    m.pss_by_name[name] += figures->pss_kib;
    ++m.processes;
  }
  return m;
}

double ms_between(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

std::expected<Sample, std::string> run_once(e2e::FakeService& service, const Program& program) {
  service.reset();
  service.set_page("/app/quillet", std::string(bench::kFramePage));

  const auto started_at = Clock::now();
  auto started = e2e::ShellProcess::start(e2e::ShellOptions(program.binary, program.args));
  if (!started) return std::unexpected(program.name + ": " + started.error());
  e2e::ShellProcess& process = *started;

  auto beacon = service.wait_report(bench::is_first_frame_beacon, kFrameDeadline);
  const auto beacon_at = Clock::now();
  if (!beacon) {
    return std::unexpected(program.name + ": no first-frame beacon: " + beacon.error() + "\n" +
                           process.describe());
  }
  if (beacon->value("href", "") != kPanel) {
    return std::unexpected(program.name + ": the beacon came from " + beacon->dump() +
                           ", not from the panel address\n" + process.describe());
  }

  std::this_thread::sleep_for(kSettle);
  if (!process.running()) {
    return std::unexpected(program.name + ": ended before its memory was measured\n" +
                           process.describe());
  }
  Sample sample;
  sample.startup_ms = ms_between(started_at, beacon_at);
  sample.memory = tree_memory(process.pid());

  if (!bench::end_process_tree(process)) {
    std::fprintf(stderr, "startup_bench: warning: processes of the last run are still alive\n");
  }
  return sample;
}

std::string describe_memory(const TreeMemory& m) {
  std::string text;
  for (const auto& [name, kib] : m.pss_by_name) {
    char part[128];
    std::snprintf(part, sizeof part, "%s%s %.1f", text.empty() ? "" : ", ", name.c_str(),
                  kib / 1024);
    text += part;
  }
  for (const auto& u : m.unreadable) text += "; Pss unreadable: " + u;
  return text;
}

void print_row(const char* name, const Summary& s, const char* unit) {
  std::printf("  %-10s %9.1f %-3s %9.1f %-3s %9.1f %s\n", name, s.median, unit, s.min, unit, s.max,
              unit);
}

void print_ratio(double shell, double bare, double target) {
  const double ratio = bare > 0 ? shell / bare : 0;
  std::printf("  ratio kavro / bare_view (medians): %.3f   target <= %.2f: %s\n", ratio, target,
              ratio <= target ? "met" : "TARGET MISSED");
}

std::optional<int> count_arg(const char* text) {
  char* end = nullptr;
  long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || value < 0 || value > 1000) return std::nullopt;
  return static_cast<int>(value);
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 10;
  int warmup = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    std::optional<int> value = i + 1 < argc ? count_arg(argv[i + 1]) : std::nullopt;
    if ((arg == "--runs" || arg == "--warmup") && value && (arg == "--warmup" || *value > 0)) {
      (arg == "--runs" ? runs : warmup) = *value;
      ++i;
    } else {
      std::fprintf(stderr, "usage: startup_bench [--runs N (1-1000)] [--warmup N (0-1000)]\n");
      return 2;
    }
  }
  if (std::getenv("KAVRO_E2E_DIR") == nullptr) {
    std::fprintf(stderr,
                 "startup_bench: SKIP: not inside the test sandbox; run it as\n"
                 "  tests/e2e/sandbox %s\n",
                 argv[0]);
    return kSkip;
  }
  auto service = e2e::FakeService::start_in_sandbox();
  if (!service) {
    std::fprintf(stderr, "startup_bench: the fake service did not start: %s\n",
                 service.error().c_str());
    return 1;
  }

  const Program shell{"kavro", KAVRO_BIN, {}};
  const Program bare{"bare_view", BARE_VIEW_BIN, {"--maximized", std::string(kPanel)}};
  for (const Program* p : {&shell, &bare}) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(p->binary, ec)) {
      std::fprintf(stderr, "startup_bench: %s is not built: %s\n", p->name.c_str(),
                   p->binary.c_str());
      return 1;
    }
  }

  std::printf("startup_bench: %d warm-up run(s) and %d measured run(s) of each program\n", warmup,
              runs);
  std::map<std::string, std::vector<Sample>> samples;
  for (int round = 0; round < warmup + runs; ++round) {
    const bool measured = round >= warmup;
    // Alternating which goes first keeps any drift from favouring either.
    const Program* order[] = {&shell, &bare};
    if (round % 2 == 1) std::swap(order[0], order[1]);
    for (const Program* p : order) {
      auto sample = run_once(**service, *p);
      if (!sample) {
        std::fprintf(stderr, "startup_bench: run failed: %s\n", sample.error().c_str());
        return 1;
      }
      std::printf(
          "  %s %2d %-10s first frame %7.1f ms, Pss %6.1f MiB, Rss %6.1f MiB in %d "
          "processes (Pss: %s)\n",
          measured ? "run   " : "warmup", measured ? round - warmup + 1 : round + 1,
          p->name.c_str(), sample->startup_ms, sample->memory.pss_kib / 1024,
          sample->memory.rss_kib / 1024, sample->memory.processes,
          describe_memory(sample->memory).c_str());
      std::fflush(stdout);
      if (measured) samples[p->name].push_back(std::move(*sample));
    }
  }

  auto startup_of = [&](const std::string& name) {
    std::vector<double> v;
    for (const auto& s : samples[name]) v.push_back(s.startup_ms);
    return summarize(std::move(v));
  };
  auto memory_of = [&](const std::string& name, double TreeMemory::*figure) {
    std::vector<double> v;
    for (const auto& s : samples[name]) v.push_back(s.memory.*figure / 1024);
    return summarize(std::move(v));
  };
  const Summary shell_startup = startup_of(shell.name), bare_startup = startup_of(bare.name);
  const Summary shell_memory = memory_of(shell.name, &TreeMemory::pss_kib);
  const Summary bare_memory = memory_of(bare.name, &TreeMemory::pss_kib);
  const Summary shell_rss = memory_of(shell.name, &TreeMemory::rss_kib);
  const Summary bare_rss = memory_of(bare.name, &TreeMemory::rss_kib);

  std::printf("\nstart-up, spawn to the panel page's first frame (%d runs each)\n", runs);
  std::printf("  %-10s %12s %12s %12s\n", "", "median", "min", "max");
  print_row("kavro", shell_startup, "ms");
  print_row("bare_view", bare_startup, "ms");
  print_ratio(shell_startup.median, bare_startup.median, kStartupTarget);
  std::printf("\nmemory, Pss of the process tree with the page loaded (%d runs each)\n", runs);
  std::printf("  %-10s %12s %12s %12s\n", "", "median", "min", "max");
  print_row("kavro", shell_memory, "MiB");
  print_row("bare_view", bare_memory, "MiB");
  print_ratio(shell_memory.median, bare_memory.median, kMemoryTarget);
  std::printf(
      "\nfor reference: Rss summed over the process tree (Pss shares library pages out\n"
      "with whatever else on the machine maps them; Rss does not)\n");
  std::printf("  %-10s %12s %12s %12s\n", "", "median", "min", "max");
  print_row("kavro", shell_rss, "MiB");
  print_row("bare_view", bare_rss, "MiB");
  std::printf("  ratio kavro / bare_view (medians): %.3f\n",
              bare_rss.median > 0 ? shell_rss.median / bare_rss.median : 0);
  return 0;
}

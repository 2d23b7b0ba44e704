// The sanitized build catches faults: a deliberate use-after-free, signed
// overflow and leak (tests/sanitizer/canary.cpp) each fail the test program
// that makes it, through sanitizer_check as every test runs here, and a
// program that the whole-program harness starts is reported as a test
// failure. Built only in the sanitized configuration.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <utility>

#include "tests/e2e/harness/shell_process.h"

namespace {

using e2e::ShellOptions;
using e2e::ShellProcess;
using namespace std::chrono_literals;

struct Case {
  std::string mode;
  std::string report;  // what the report must say; empty: no fault
};

const Case kCases[] = {
    {"use-after-free", "ERROR: AddressSanitizer: heap-use-after-free"},
    {"signed-overflow", "runtime error: signed integer overflow"},
    {"leak", "leak of ours: Direct leak of 64 byte(s) in 1 object(s)"},
    {"clean", ""},
};

// Runs the canary in `mode` under sanitizer_check, as ctest runs a test
// program here; its exit status and what it printed.
std::pair<int, std::string> checked_run(const std::string& mode) {
  const std::string command =
      std::string(SANITIZER_CHECK_BIN) + " " + SANITIZER_CANARY_BIN + " " + mode + " 2>&1";
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return {-1, "popen failed"};
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
  const int status = pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

TEST(SanitizerCaught, EveryFaultFailsTheTestProgram) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.mode);
    const auto [status, out] = checked_run(c.mode);
    if (c.report.empty()) {
      EXPECT_EQ(status, 0) << out;
      EXPECT_EQ(out.find("sanitizer_check: FAILED"), std::string::npos) << out;
    } else {
      EXPECT_EQ(status, 1) << out;
      EXPECT_NE(out.find(c.report), std::string::npos) << out;
      EXPECT_NE(out.find("sanitizer_check: FAILED"), std::string::npos) << out;
    }
  }
}

TEST(SanitizerCaught, AProgramTheHarnessStartedFailsTheTest) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.mode);
    auto run_canary = [&] {
      auto run = ShellProcess::start(ShellOptions(SANITIZER_CANARY_BIN, {c.mode}));
      ASSERT_TRUE(run) << run.error();
      // Not its status (ASan's exitcode=0), its report tells.
      ASSERT_TRUE(run->wait_exit(60s)) << "still running";
    };
    if (c.report.empty()) {
      run_canary();
    } else {
      EXPECT_NONFATAL_FAILURE(run_canary(), c.report);
    }
  }
}

}  // namespace

// Shared set-up of the whole-program tests: the fake service (one per test
// program, reset before each test), the sandbox check and the paths of the
// programs under test.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "tests/e2e/harness/fake_service.h"
#include "tests/e2e/harness/shell_process.h"

namespace e2e {

// Why the tests cannot run here (not inside tests/e2e/sandbox, or the fake
// service cannot start), or nothing.
std::optional<std::string> sandbox_problem();

// The fake service of this test program; only after sandbox_problem() said
// nothing.
FakeService& service();

// The directory for this program's scratch files (inside the sandbox's).
std::filesystem::path scratch_dir();

// The programs under test; nothing when they were not built.
std::optional<std::filesystem::path> kavro_binary();
std::filesystem::path bare_view_binary();

// A port for another inspector server, different on every call.
int next_inspector_port();

// A program found on PATH, or nothing.
std::optional<std::filesystem::path> find_program(const std::string& name);

// A finished helper program run (curl, secret-tool ...).
struct RunResult {
  ExitStatus status;
  std::string out;
  std::string err;
};
// Runs a program with the clean environment of ShellProcess until it ends or
// the deadline passes (then it is killed: the status says so).
std::expected<RunResult, std::string> run_program(ShellOptions options, const Deadline& deadline);

// Skips when outside the sandbox, and resets the fake service.
class E2eTest : public ::testing::Test {
 protected:
  void SetUp() override;
  FakeService& svc() { return service(); }
};

// Also skips when the shell binary was not built.
class ShellTest : public E2eTest {
 protected:
  void SetUp() override;
  // Starts the shell with these arguments and options (binary filled in).
  std::expected<ShellProcess, std::string> start_shell(std::vector<std::string> args,
                                                       ShellOptions options = ShellOptions());
};

// Unwraps an expected value in a test, failing it with the error.
#define E2E_ASSIGN_OR_FAIL(lhs, expr)                            \
  auto lhs##_result = (expr);                                    \
  ASSERT_TRUE(lhs##_result.has_value()) << lhs##_result.error(); \
  auto lhs = std::move(*lhs##_result)

}  // namespace e2e

// Shared set-up of the whole-program tests (see e2e_test.h).
#include "tests/e2e/e2e_test.h"

#include <unistd.h>

#include <cstdlib>
#include <memory>

namespace e2e {
namespace {

struct Shared {
  std::unique_ptr<FakeService> service;
  std::optional<std::string> problem;
};

Shared& shared() {
  static Shared s = [] {
    Shared out;
    if (std::getenv("KAVRO_E2E_DIR") == nullptr) {
      out.problem = "not inside the test sandbox: run through tests/e2e/sandbox";
      return out;
    }
    auto started = FakeService::start_in_sandbox();
    if (!started) {
      out.problem = "the fake service did not start: " + started.error();
      return out;
    }
    out.service = std::move(*started);
    return out;
  }();
  return s;
}

}  // namespace

std::optional<std::string> sandbox_problem() {
  return shared().problem;
}

FakeService& service() {
  return *shared().service;
}

std::filesystem::path scratch_dir() {
  const char* dir = std::getenv("KAVRO_E2E_DIR");
  return dir != nullptr ? dir : "/tmp";
}

std::optional<std::filesystem::path> kavro_binary() {
#ifdef KAVRO_BIN
  return std::filesystem::path(KAVRO_BIN);
#else
  return std::nullopt;
#endif
}

std::filesystem::path bare_view_binary() {
  return BARE_VIEW_BIN;
}

int next_inspector_port() {
  static int next = 9300;
  return next++;
}

std::optional<std::filesystem::path> find_program(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string_view rest = path != nullptr ? path : "/usr/bin:/bin";
  while (!rest.empty()) {
    auto colon = rest.find(':');
    std::filesystem::path candidate = std::filesystem::path(rest.substr(0, colon)) / name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    rest = colon == std::string_view::npos ? "" : rest.substr(colon + 1);
  }
  return std::nullopt;
}

std::expected<RunResult, std::string> run_program(ShellOptions options, const Deadline& deadline) {
  auto p = ShellProcess::start(std::move(options));
  if (!p) return std::unexpected(p.error());
  auto status = p->wait_exit(deadline);
  RunResult r{status ? *status : p->terminate(0ms), p->stdout_text(), p->stderr_text()};
  return r;
}

void E2eTest::SetUp() {
  if (auto problem = sandbox_problem()) GTEST_SKIP() << *problem;
  service().reset();
}

void ShellTest::SetUp() {
  E2eTest::SetUp();
  if (IsSkipped()) return;
  auto bin = kavro_binary();
  if (!bin) GTEST_SKIP() << "the kavro binary is not part of this build";
  std::error_code ec;
  if (!std::filesystem::exists(*bin, ec)) GTEST_SKIP() << "the kavro binary is not built: " << *bin;
}

std::expected<ShellProcess, std::string> ShellTest::start_shell(std::vector<std::string> args,
                                                                ShellOptions options) {
  options.binary = *kavro_binary();
  options.args = std::move(args);
  return ShellProcess::start(std::move(options));
}

}  // namespace e2e

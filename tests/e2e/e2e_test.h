// Shared set-up of the whole-program tests: the fake service (one per test
// program, reset before each test), the sandbox check, the paths of the
// programs under test, and what several test files ask of pages and windows.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/e2e/harness/fake_service.h"
#include "tests/e2e/harness/inspector.h"
#include "tests/e2e/harness/shell_process.h"
#include "tests/e2e/harness/x11.h"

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

// The outcome of a call as the test pages report it: {ok: value} or
// {err: text}; refused(name) is the access test's refusal of `name`.
nlohmann::json ok(nlohmann::json value);
nlohmann::json err(std::string text);
nlohmann::json refused(const std::string& name);

// Matches the reports (FakeService::wait_report) made under `label`.
std::function<bool(const nlohmann::json&)> label_is(std::string label);

// A page that reports, under `label`, the members that `members_js` (the
// inside of an object literal, evaluated by its first script) give, and
// offers window.__call(tag, name, args): it makes the call and reports its
// outcome under `tag` as {ok: value} or {err: text}.
std::string page_with_call(std::string_view label, std::string_view members_js);

// Makes the call `name` with `args_js` (a script expression) from the page
// whose address contains `page`, through that page's window.__call (see
// page_with_call); gives the report without its label, or {harness: why
// there is none}.
nlohmann::json call_from_page(const Inspector& inspector, std::string_view page,
                              const std::string& tag, const std::string& name,
                              const std::string& args_js);

// Runs `body` (the body of an async function) in the page whose address
// contains `page` and gives {ok: its value} or {err: what it threw}, or
// {eval: why the page could not be reached} or {timeout: body}. The inspector
// does not wait for promises, so the page keeps the outcome under `tag` (one
// of its own per run) and this polls for it.
nlohmann::json run_in_page(const Inspector& inspector, std::string_view page,
                           const std::string& tag, const std::string& body);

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

  // Gives the shells started with `options` a TMPDIR of their own: a new
  // directory named after `prefix` in the scratch directory, kept in tmp_
  // and removed with all in it by TearDown.
  void give_own_tmpdir(ShellOptions& options, std::string_view prefix);
  // Subclasses that have a TearDown of their own call this one.
  void TearDown() override;

  std::filesystem::path tmp_;
};

// A shell test that drives its pages through the inspector: the options the
// shell starts with (the inspector enabled on them), the shell once started,
// and scripts run in its pages.
class InspectedShellTest : public ShellTest {
 protected:
  // Runs `body` (the body of an async function) in the page whose address
  // contains `page` and gives {ok: its value} or {err: what it threw}.
  nlohmann::json run(std::string_view page, const std::string& body);
  // The value of a run that must succeed.
  nlohmann::json value_of(std::string_view page, const std::string& body);
  // The page's window.__heard (an array, or null without one), or nothing
  // when the page cannot be reached.
  std::optional<nlohmann::json> heard_now(std::string_view page);
  // window.__heard once it holds at least `count` entries, or as it was
  // last seen when 20 s passed without.
  nlohmann::json heard_at_least(std::string_view page, std::size_t count);

  ShellOptions options_;
  Inspector inspector_{next_inspector_port()};
  std::optional<ShellProcess> shell_;
  int runs_ = 0;
};

// A shell started with its inspector open and its main window watched on
// the X server, state requests included.
// Script for a test page (behind report_function_js()) that defines:
//   __calls(tag, [[name, args], ...]): makes the calls one after another and
//     reports {label: tag, results: [{ok: value} or {err: text}, ...]};
//   __handler(tag): a page callback that reports {label: tag, id}.
std::string sequential_calls_js();
// A page whose first script runs `before_js`, defines what
// sequential_calls_js does and reports {label, href} when it loads; `rest`
// follows that script's </script> and ends the page.
std::string sequential_calls_page(std::string_view label, std::string_view rest,
                                  std::string_view before_js = "");

class WatchedShellTest : public ShellTest {
 protected:
  // Serves page("panel") on the panel path and page("game") on the game
  // paths, starts the shell with no arguments, and waits for the panel's
  // report and the main window (in main_).
  void start_watched(const std::function<std::string(std::string_view label)>& page);

  // The outcomes of the calls, made in turn by __calls (sequential_calls_js)
  // in the page whose address holds `page`.
  std::vector<nlohmann::json> calls(
      std::string_view page, const std::vector<std::pair<std::string, nlohmann::json>>& list);
  nlohmann::json call(std::string_view page, const std::string& name,
                      const nlohmann::json& args = nlohmann::json::object()) {
    return calls(page, {{name, args}}).at(0);
  }
  nlohmann::json main_call(const std::string& name,
                           const nlohmann::json& args = nlohmann::json::object()) {
    return call("/app/quillet", name, args);
  }
  // The value of `js` in the page, or {eval: why not}.
  nlohmann::json eval(std::string_view page, const std::string& js);

  Inspector inspector_{next_inspector_port()};
  std::optional<X11> x_;
  std::optional<ShellProcess> shell_;
  WindowInfo main_;
  int tags_ = 0;
};

// A watched shell whose tests move and press the pointer and keys as a user
// would (XTest through xdotool); skips when xdotool is missing.
class PointerShellTest : public WatchedShellTest {
 protected:
  void SetUp() override;
  // Runs xdotool with `args`; a failure says why.
  ::testing::AssertionResult xdotool(std::vector<std::string> args);
  // Moves the pointer to (x, y) and clicks the first button there.
  ::testing::AssertionResult click(int x, int y);

  std::optional<std::filesystem::path> xdotool_;
};

// Unwraps an expected value in a test, failing it with the error.
#define E2E_ASSIGN_OR_FAIL(lhs, expr)                            \
  auto lhs##_result = (expr);                                    \
  ASSERT_TRUE(lhs##_result.has_value()) << lhs##_result.error(); \
  auto lhs = std::move(*lhs##_result)

}  // namespace e2e

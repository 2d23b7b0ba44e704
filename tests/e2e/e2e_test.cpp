// Shared set-up of the whole-program tests (see e2e_test.h).
#include "tests/e2e/e2e_test.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <thread>

#include "tests/e2e/harness/pages.h"

namespace e2e {
namespace {

// Starts one fake service per process on first use and builds the helpers and fixtures of the
// whole-program tests on it. A fixture's SetUp checks the sandbox, resets the service and, for
// shell tests, checks the binary; only then may a test start a shell. Scripts go into a page
// through the inspector, and since that does not wait for promises, outcomes come back by a
// labelled report to the service or by polling a page variable. Counters give each call its own
// tag, so that an answer is matched to its call.
struct Shared {
  std::unique_ptr<FakeService> service;
  std::optional<std::string> problem;
};

Shared& shared() {
  // Runs once, on the first call from anywhere. A failure is kept as well, so later tests skip
  // with the same reason instead of trying the start again.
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
  // The pointer is null when a problem was recorded, hence the need to ask sandbox_problem()
  // first.
  return *shared().service;
}

std::filesystem::path scratch_dir() {
  const char* dir = std::getenv("KAVRO_E2E_DIR");
  return dir != nullptr ? dir : "/tmp";
}

std::optional<std::filesystem::path> kavro_binary() {
#ifdef KAVRO_BIN
  // Set at build time and not checked here for existence; ShellTest::SetUp does that.
  return std::filesystem::path(KAVRO_BIN);
#else
  return std::nullopt;
#endif
}

std::filesystem::path bare_view_binary() {
  return BARE_VIEW_BIN;
}

int next_inspector_port() {
  // Counts within this process only: the first fixture gets 9300, the next 9301.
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
    // The last entry has no colon. Without this case npos + 1 would wrap to 0, and the same entry
    // would be searched for ever.
    rest = colon == std::string_view::npos ? "" : rest.substr(colon + 1);
  }
  return std::nullopt;
}

std::expected<RunResult, std::string> run_program(ShellOptions options, const Deadline& deadline) {
  auto p = ShellProcess::start(std::move(options));
  if (!p) return std::unexpected(p.error());
  auto status = p->wait_exit(deadline);
  // Braced initialisers run left to right, so the program has ended or been terminated before its
  // output is read.
  RunResult r{status ? *status : p->terminate(0ms), p->stdout_text(), p->stderr_text()};
  return r;
}

nlohmann::json ok(nlohmann::json value) {
  return {{"ok", std::move(value)}};
}

nlohmann::json err(std::string text) {
  return {{"err", std::move(text)}};
}

nlohmann::json refused(const std::string& name) {
  return err("Command " + name + " not allowed by ACL");
}

std::function<bool(const nlohmann::json&)> label_is(std::string label) {
  // A report without a label counts as having an empty one, so it does not match a named label.
  return
      [label = std::move(label)](const nlohmann::json& j) { return j.value("label", "") == label; };
}

std::string page_with_call(std::string_view label, std::string_view members_js) {
  // The script stops inside an object literal, which the lines below complete. With the members
  // "n: 1" the last statement reports the label and n: 1. Empty members leave just a trailing
  // comma, which JavaScript allows.
  std::string script = R"js(
window.__call = function (tag, name, args) {
  window.__FW__.invoke(name, args).then(function (v) {
    window.__e2eReport({label: tag, ok: v === undefined ? null : v});
  }, function (e) {
    window.__e2eReport({label: tag, err: String(e)});
  });
  return true;
};
window.__e2eReport({label: )js";
  script += js_string(label);
  script += ", ";
  script += members_js;
  script += "});";
  return script_page(script);
}

// The tag and name are quoted as strings, but args_js goes in as it stands and is evaluated in the
// page.
nlohmann::json call_from_page(const Inspector& inspector, std::string_view page,
                              const std::string& tag, const std::string& name,
                              const std::string& args_js) {
  auto made = inspector.eval_in_page(
      page, "window.__call(" + js_string(tag) + ", " + js_string(name) + ", " + args_js + ")");
  if (!made) return {{"harness", made.error()}};
  auto report = service().wait_report(label_is(tag), 30s);
  if (!report) return {{"harness", report.error()}};
  // Without the label the report can be compared directly with ok(), err() or refused().
  report->erase("label");
  return *report;
}

nlohmann::json run_in_page(const Inspector& inspector, std::string_view page,
                           const std::string& tag, const std::string& body) {
  const std::string key = js_string(tag);
  // The script returns true at once and the outcome is stored later under the tag. An undefined
  // value becomes null because JSON.stringify would drop the property and leave an empty object.
  // The line breaks around the body keep a closing line comment in it from swallowing the code
  // that follows.
  auto started =
      inspector.eval_in_page(page,
                             "(function () { var r = window.__e2eRuns || (window.__e2eRuns = {});"
                             " (async function () {\n" +
                                 body + "\n})().then(function (v) { r[" + key +
                                 "] = {ok: v === undefined ? null : v}; }, function (e) { r[" +
                                 key + "] = {err: String(e)}; }); return true; })()",
                             60s);
  if (!started) return {{"eval", started.error()}};
  // A busy machine (the sanitized build under a full parallel run) may
  // keep one look at the page waiting for long: each may take what is
  // left of the whole wait.
  Deadline deadline(60s);
  while (!deadline.expired()) {
    // "|| null" makes a pending run read as the text "null". A finished one is an object, even
    // {ok: null}, so the two cannot be confused.
    auto got = inspector.eval_in_page(
        page, "JSON.stringify(window.__e2eRuns && window.__e2eRuns[" + key + "] || null)",
        deadline);
    if (!got) return {{"eval", got.error()}};
    auto value = nlohmann::json::parse(got->get<std::string>(), nullptr, false);
    if (!value.is_null()) return value;
    std::this_thread::sleep_for(30ms);
  }
  return {{"timeout", body}};
}

nlohmann::json InspectedShellTest::run(std::string_view page, const std::string& body) {
  // A repeated tag would find the outcome of the earlier run at once, so the count goes up before
  // each run.
  return run_in_page(inspector_, page, "run-" + std::to_string(++runs_), body);
}

nlohmann::json InspectedShellTest::value_of(std::string_view page, const std::string& body) {
  nlohmann::json got = run(page, body);
  // Does not end the test: a failed run is recorded and the caller gets null.
  EXPECT_TRUE(got.contains("ok")) << got.dump() << "\n" << shell_->describe();
  return got.value("ok", nlohmann::json());
}

std::optional<nlohmann::json> InspectedShellTest::heard_now(std::string_view page) {
  auto value = inspector_.eval_in_page(page, "JSON.stringify(window.__heard || [])", 10s);
  if (!value) return std::nullopt;
  return nlohmann::json::parse(value->get<std::string>(), nullptr, false);
}

nlohmann::json InspectedShellTest::heard_at_least(std::string_view page, std::size_t count) {
  nlohmann::json got;
  // A look that fails leaves the last answer in place. The result is null if the page was never
  // reached.
  poll_until(Deadline(20s), [&] {
    auto value = heard_now(page);
    if (!value) return false;
    got = std::move(*value);
    return got.is_array() && got.size() >= count;
  });
  return got;
}

void E2eTest::SetUp() {
  // GTEST_SKIP returns from here, so the service is not touched when it could not start.
  if (auto problem = sandbox_problem()) GTEST_SKIP() << *problem;
  service().reset();
}

void ShellTest::SetUp() {
  E2eTest::SetUp();
  // A skip in the base SetUp returns only from that function, so each derived SetUp must check for
  // it.
  if (IsSkipped()) return;
  auto bin = kavro_binary();
  if (!bin) GTEST_SKIP() << "the kavro binary is not part of this build";
  std::error_code ec;
  if (!std::filesystem::exists(*bin, ec)) GTEST_SKIP() << "the kavro binary is not built: " << *bin;
}

std::expected<ShellProcess, std::string> ShellTest::start_shell(std::vector<std::string> args,
                                                                ShellOptions options) {
  // Relies on SetUp having skipped the test when there is no binary.
  options.binary = *kavro_binary();
  options.args = std::move(args);
  return ShellProcess::start(std::move(options));
}

void ShellTest::give_own_tmpdir(ShellOptions& options, std::string_view prefix) {
  std::string pattern = (scratch_dir() / (std::string(prefix) + ".XXXXXX")).string();
  // mkdtemp writes the chosen name into the pattern. On failure the assertion returns before tmp_
  // is set, so TearDown removes only a directory made here. Call this before starting the shell,
  // which takes its environment from the options.
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  tmp_ = pattern;
  options.set_env("TMPDIR", tmp_.string());
}

void ShellTest::TearDown() {
  std::error_code ec;
  if (!tmp_.empty()) std::filesystem::remove_all(tmp_, ec);
}

// The order matters: pages are served, state requests watched and the inspector enabled before the
// shell starts, so nothing early is missed. A failed assertion leaves only this function, so
// callers wrap it in ASSERT_NO_FATAL_FAILURE.
void WatchedShellTest::start_watched(
    const std::function<std::string(std::string_view label)>& page) {
  svc().set_page("/app/quillet", page("panel"));
  svc().set_page("/game/*", page("game"));
  auto x = X11::open();
  ASSERT_TRUE(x) << x.error();
  x_.emplace(std::move(*x));
  x_->watch_state_requests();
  ShellOptions options;
  inspector_.enable(options);
  auto shell = start_shell({}, options);
  ASSERT_TRUE(shell) << shell.error();
  shell_.emplace(std::move(*shell));
  auto panel = svc().wait_report(label_is("panel"), 60s);
  ASSERT_TRUE(panel) << panel.error() << "\n" << shell_->describe();
  auto main = x_->wait_top_level(shell_->pid(), 30s);
  ASSERT_TRUE(main) << main.error();
  main_ = *main;
}

std::string sequential_calls_js() {
  // Each call starts only when the one before has settled. A refusal is recorded like a value and
  // does not stop the rest, so results[i] belongs to list[i].
  return R"js(
window.__calls = function (tag, list) {
  var out = [];
  var i = 0;
  function next() {
    if (i === list.length) return window.__e2eReport({label: tag, results: out});
    var c = list[i++];
    window.__FW__.invoke(c[0], c[1]).then(function (v) {
      out.push({ok: v === undefined ? null : v});
      next();
    }, function (e) {
      out.push({err: String(e)});
      next();
    });
  }
  next();
  return true;
};
window.__handler = function (tag) {
  return window.__FW__.transformCallback(function (id) {
    window.__e2eReport({label: tag, id: id});
  });
};
)js";
}

std::string sequential_calls_page(std::string_view label, std::string_view rest,
                                  std::string_view before_js) {
  std::string script(before_js);
  script += sequential_calls_js();
  script += "\nwindow.__e2eReport({label: " + js_string(label) + ", href: location.href});";
  return script_page(script, rest);
}

// A failure to reach the page or get the report comes back as a single {eval: ...} or {wait: ...}
// entry, which call() then returns through at(0).
std::vector<nlohmann::json> WatchedShellTest::calls(
    std::string_view page, const std::vector<std::pair<std::string, nlohmann::json>>& list) {
  const std::string tag = "calls-" + std::to_string(++tags_);
  nlohmann::json args = nlohmann::json::array();
  for (const auto& [name, a] : list) args.push_back(nlohmann::json::array({name, a}));
  auto made =
      inspector_.eval_in_page(page, "window.__calls(" + js_string(tag) + ", " + args.dump() + ")");
  if (!made) return {nlohmann::json{{"eval", made.error()}}};
  auto report = svc().wait_report(label_is(tag), 30s);
  if (!report) return {nlohmann::json{{"wait", report.error()}}};
  return (*report)["results"].get<std::vector<nlohmann::json>>();
}

nlohmann::json WatchedShellTest::eval(std::string_view page, const std::string& js) {
  auto value = inspector_.eval_in_page(page, js);
  return value ? *value : nlohmann::json{{"eval", value.error()}};
}

void PointerShellTest::SetUp() {
  ShellTest::SetUp();
  if (IsSkipped()) return;
  xdotool_ = find_program("xdotool");
  if (!xdotool_) GTEST_SKIP() << "xdotool is needed";
}

::testing::AssertionResult PointerShellTest::xdotool(std::vector<std::string> args) {
  // xdotool_ is filled by SetUp, which skips the test when the program is missing.
  auto run = run_program(ShellOptions(*xdotool_, std::move(args)), Deadline(15s));
  if (!run) return ::testing::AssertionFailure() << run.error();
  if (!run->status.ok()) return ::testing::AssertionFailure() << "xdotool: " << run->err;
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult PointerShellTest::click(int x, int y) {
  // One xdotool run carries out the whole chain; the 0.2 s pause lets the motion arrive before the
  // press.
  return xdotool({"mousemove", std::to_string(x), std::to_string(y), "sleep", "0.2", "click", "1"});
}

}  // namespace e2e

// soak_bench: what the shell's own memory keeps while a page works it for a
// long time, as the slope of its anonymous memory (Anonymous in
// /proc/PID/smaps_rollup, the kavro process alone) over many samples:
//
//   tests/e2e/sandbox build/bench/soak_bench
//
// Three phases, each in a page of the main window that the benchmark drives
// through WebKit's remote inspector, with a sample after every batch:
//   menus:     20,000 menus made with inline items (an item, a check item and
//              a submenu with an item) and closed at once, in 40 batches;
//              target: under 256 bytes per closed menu.
//   documents: 8 documents, each leaving 2,000 such menus and 250 images of
//              16x16 pixels open, then reloading; a sample once the next
//              document has loaded; target: under 1 MiB per document.
//   calls:     100,000 bridge calls (plugin:app|version) in 20 batches;
//              target: under 64 bytes per call.
// The slope is the least-squares line through the samples after the first
// few (the allocator's own growth while it warms up). Exit status: 0 once
// measured (targets met or not), 1 when a phase fails, 77 outside the
// sandbox.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/e2e/harness/deadline.h"
#include "tests/e2e/harness/fake_service.h"
#include "tests/e2e/harness/inspector.h"
#include "tests/e2e/harness/pages.h"
#include "tests/e2e/harness/shell_process.h"

namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;

constexpr int kSkip = 77;
constexpr int kInspectorPort = 9290;

// The shell's anonymous memory in bytes, or nothing when it cannot be read.
std::optional<double> anonymous_bytes(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with("Anonymous:")) return std::stod(line.substr(10)) * 1024.0;
  }
  return std::nullopt;
}

// Least-squares slope of y over x.
double slope(const std::vector<double>& x, const std::vector<double>& y) {
  const double n = double(x.size());
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    sx += x[i];
    sy += y[i];
    sxx += x[i] * x[i];
    sxy += x[i] * y[i];
  }
  const double d = n * sxx - sx * sx;
  return d == 0 ? 0 : (n * sxy - sx * sy) / d;
}

class Driver {
 public:
  Driver(e2e::Inspector& inspector) : inspector_(inspector) {}

  // Runs `body` (the body of an async function) in the page whose address
  // contains `page` until it ends; its value, or nothing when it threw or
  // did not end within `limit`.
  std::optional<json> run(std::string_view page, const std::string& body,
                          std::chrono::seconds limit = 300s) {
    const std::string tag = e2e::js_string("run-" + std::to_string(++runs_));
    auto started = inspector_.eval_in_page(
        page,
        "(function () { var r = window.__benchRuns || (window.__benchRuns = {});"
        " (async function () {\n" +
            body + "\n})().then(function (v) { r[" + tag +
            "] = {ok: v === undefined ? null : v}; }, function (e) { r[" + tag +
            "] = {err: String(e)}; }); return true; })()",
        60s);
    if (!started) {
      std::fprintf(stderr, "soak_bench: %s\n", started.error().c_str());
      return std::nullopt;
    }
    e2e::Deadline deadline(limit);
    while (!deadline.expired()) {
      auto got = inspector_.eval_in_page(
          page, "JSON.stringify(window.__benchRuns && window.__benchRuns[" + tag + "] || null)",
          20s);
      if (!got) {
        std::fprintf(stderr, "soak_bench: %s\n", got.error().c_str());
        return std::nullopt;
      }
      json value = json::parse(got->get<std::string>(), nullptr, false);
      if (value.is_object()) {
        if (value.contains("ok")) return value["ok"];
        std::fprintf(stderr, "soak_bench: the page failed: %s\n", value.dump().c_str());
        return std::nullopt;
      }
      std::this_thread::sleep_for(20ms);
    }
    std::fprintf(stderr, "soak_bench: the page did not finish in time\n");
    return std::nullopt;
  }

 private:
  e2e::Inspector& inspector_;
  int runs_ = 0;
};

// A menu with inline items, made and then left open (or closed).
constexpr std::string_view kMenuJs = R"js(
function makeMenu() {
  return __FW__.invoke('plugin:menu|new', {kind: 'Menu', options: {items: [
      {text: 'item'}, {text: 'check', checked: true},
      {text: 'sub', items: [{text: 'inner'}]}]}});
}
)js";

struct Phase {
  const char* name;
  const char* unit;
  double target;  // bytes per unit
  std::vector<double> x, y;
  std::size_t skip;  // warm-up samples left out of the slope

  bool report() const {
    std::vector<double> xs(x.begin() + std::ptrdiff_t(std::min(skip, x.size())), x.end());
    std::vector<double> ys(y.begin() + std::ptrdiff_t(std::min(skip, y.size())), y.end());
    const double s = slope(xs, ys);
    std::printf(
        "%-10s %3zu samples (%zu used), anonymous %.1f -> %.1f MiB, slope %.1f bytes per %s"
        " (target < %.0f)%s\n",
        name, x.size(), xs.size(), y.empty() ? 0 : y.front() / 1048576.0,
        y.empty() ? 0 : y.back() / 1048576.0, s, unit, target, s < target ? "" : "  TARGET MISSED");
    return s < target;
  }
};

int run_bench() {
  auto service = e2e::FakeService::start_in_sandbox();
  if (!service) {
    std::fprintf(stderr, "soak_bench: the fake service did not start: %s\n",
                 service.error().c_str());
    return 1;
  }
  auto& svc = **service;
  svc.set_page("/app/quillet",
               e2e::script_page("window.__e2eReport({label: 'panel', href: location.href});"));
  e2e::Inspector inspector(kInspectorPort);
  e2e::ShellOptions options(KAVRO_BIN);
  inspector.enable(options);
  auto shell = e2e::ShellProcess::start(options);
  if (!shell) {
    std::fprintf(stderr, "soak_bench: %s\n", shell.error().c_str());
    return 1;
  }
  if (!svc.wait_report([](const json& r) { return r.value("label", "") == "panel"; }, 60s)) {
    std::fprintf(stderr, "soak_bench: the panel did not load\n%s\n", shell->describe().c_str());
    return 1;
  }
  Driver page(inspector);
  const pid_t pid = shell->pid();
  auto sample = [&](Phase& phase, double x) {
    std::this_thread::sleep_for(100ms);
    auto bytes = anonymous_bytes(pid);
    if (!bytes) return false;
    phase.x.push_back(x);
    phase.y.push_back(*bytes);
    return true;
  };

  Phase menus{"menus", "menu", 256, {}, {}, 4};
  const int kMenuBatches = 40, kMenuBatch = 500;
  for (int b = 0; b < kMenuBatches; ++b) {
    auto done = page.run("/app/quillet", std::string(kMenuJs) + "for (var i = 0; i < " +
                                             std::to_string(kMenuBatch) +
                                             "; i++) {"
                                             " var m = await makeMenu();"
                                             " await __FW__.invoke('plugin:resources|close', "
                                             "{rid: m[0]}); } return true;");
    if (!done || !sample(menus, double((b + 1) * kMenuBatch))) return 1;
  }

  Phase documents{"documents", "document", 1048576, {}, {}, 0};
  const int kDocuments = 8;
  for (int d = 0; d < kDocuments; ++d) {
    auto done = page.run("/app/quillet", std::string(kMenuJs) + R"js(
        var pixels = btoa(String.fromCharCode.apply(null, new Uint8Array(16 * 16 * 4)));
        for (var i = 0; i < 2000; i++) await makeMenu();
        for (var i = 0; i < 250; i++) {
          await __FW__.invoke('plugin:image|new', {rgba: pixels, width: 16, height: 16});
        }
        return true;)js");
    if (!done) return 1;
    const std::size_t before = svc.reports().size();
    if (!inspector.eval_in_page("/app/quillet", "location.reload(), true")) return 1;
    if (!e2e::poll_until(e2e::Deadline(60s), [&] { return svc.reports().size() > before; })) {
      std::fprintf(stderr, "soak_bench: the reloaded page did not load\n");
      return 1;
    }
    if (!sample(documents, double(d + 1))) return 1;
  }

  Phase calls{"calls", "call", 64, {}, {}, 2};
  const int kCallBatches = 20, kCallBatch = 5000;
  for (int b = 0; b < kCallBatches; ++b) {
    auto done = page.run("/app/quillet", "for (var i = 0; i < " + std::to_string(kCallBatch) +
                                             "; i++) await __FW__.invoke('plugin:app|version', {});"
                                             " return true;");
    if (!done || !sample(calls, double((b + 1) * kCallBatch))) return 1;
  }

  std::printf(
      "soak_bench: anonymous memory of the shell process (smaps_rollup), least-squares "
      "slope\n");
  menus.report();
  documents.report();
  calls.report();
  shell->terminate();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    std::fprintf(stderr, "usage: soak_bench\n");
    return 2;
  }
  if (std::getenv("KAVRO_E2E_DIR") == nullptr) {
    std::fprintf(stderr,
                 "soak_bench: SKIP: not inside the test sandbox; run it as\n"
                 "  tests/e2e/sandbox %s\n",
                 argv[0]);
    return kSkip;
  }
  return run_bench();
}

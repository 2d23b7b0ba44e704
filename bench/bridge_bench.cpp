// bridge_bench: the command bridge's round trip against a bare WebKit script
// message handler with reply, both in this one process.
//
//   xvfb-run -a build/bench/bridge_bench
//
// (a) The real application (the shell's context and command handler, a main
// window labelled "main") shows a page whose address is the panel address;
// the page makes sequential awaited __FW__.invoke("kavro_app_ready") calls,
// which the shell answers with null on its own page. (b) A bare web view
// whose handler answers every postMessage with null at once gets the same
// sequential awaited calls. Both windows are open at once and take turns:
// 41 rounds of 250 calls each, the shell's round k, then the bare one's,
// then round k + 1; round 0 warms both up and does not count, so each side
// has 10,000 calls counted, spread over the same stretch of time. The round
// trip of a call is the interval between the arrivals of successive calls of
// one round at the native side. Both pages are loaded from memory with the
// panel address as their base, so nothing goes to the network. Exit status:
// 0 once measured (target met or not), 1 when a run fails, 77 without a
// display.
#include <gtk/gtk.h>
#include <jsc/jsc.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bench_view.h"
#include "framework/app.h"
#include "framework/bridge.h"
#include "framework/gobj.h"
#include "framework/window.h"
#include "src/commands/dispatch.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRounds = 41;  // round 0 is the warm-up
constexpr int kCallsPerRound = 250;
constexpr int kCalls = (kRounds - 1) * kCallsPerRound;  // counted, on each side
constexpr std::string_view kPageAddress =
    "https://app.kavro.io/app/quillet?standalone=1&sv=1.0.0.2";
constexpr std::string_view kOrigin = "https://app.kavro.io";
constexpr double kTarget = 1.15;
constexpr guint kRunDeadlineSeconds = 120;

// The page of both runs; CALL is an expression of `i` that makes call i and
// gives a promise of its answer. Each round makes PER_ROUND calls (see
// bench::Turns); the report is "done {href, origin}".
constexpr std::string_view kPageTemplate = R"html(<!doctype html>
<html><head><meta charset="utf-8"><title>bridge bench</title></head>
<body><p>bridge bench</p>
<script>
const call = function (i) { return @CALL@; };
window.benchRound = async function (k) {
  try {
    for (let i = 0; i < @PER_ROUND@; ++i) {
      const answer = await call(i);
      if (answer !== null) throw new Error('answer ' + i + ' of round ' + k + ' is ' + JSON.stringify(answer));
    }
    document.title = 'round ' + k;
  } catch (e) {
    document.title = 'failed ' + String(e && e.message ? e.message : e);
  }
};
window.benchReport = function () {
  document.title = 'done ' + JSON.stringify({href: location.href, origin: location.origin});
};
window.addEventListener('load', function () { setTimeout(function () { document.title = 'ready'; }, 0); });
</script></body></html>
)html";

constexpr std::string_view kFrameworkCall = "window.__FW__.invoke('kavro_app_ready', {})";
// The same JSON text the page API would send, through a bare handler.
constexpr std::string_view kBareCall =
    "window.webkit.messageHandlers.x.postMessage("
    "JSON.stringify({i: i, c: 'kavro_app_ready', a: {}}))";

std::string page_for(std::string_view call) {
  std::string page(kPageTemplate);
  auto put = [&page](std::string_view key, std::string_view value) {
    auto at = page.find(key);
    if (at != std::string::npos) page.replace(at, key.size(), value);
  };
  put("@PER_ROUND@", std::to_string(kCallsPerRound));
  put("@CALL@", call);
  return page;
}

// One run's record: arrival times at the native side, and how it ended.
struct Run : bench::ViewRun {
  std::vector<Clock::time_point> arrivals;
  std::vector<std::size_t> round_starts;  // index in `arrivals` of each round's first call
  std::vector<double> handler_us;         // from each arrival until the handler returned

  Run() {
    arrivals.reserve(kRounds * kCallsPerRound + 16);
    handler_us.reserve(kRounds * kCallsPerRound + 16);
  }
  std::string deadline_note() const override {
    return " (" + std::to_string(arrivals.size()) + " calls arrived)";
  }
};

// The command handler is a plain function: its run is a file-level value.
Run g_framework;

bool timed_handler(fw::CommandCall&& call) {
  const auto arrived = Clock::now();
  g_framework.arrivals.push_back(arrived);
  const bool known = kavro::invoke_handler(std::move(call));
  g_framework.handler_us.push_back(
      std::chrono::duration<double, std::micro>(Clock::now() - arrived).count());
  return known;
}

gboolean on_bare_message(WebKitUserContentManager*, JSCValue* message,
                         WebKitScriptMessageReply* reply, gpointer data) {
  auto* run = static_cast<Run*>(data);
  const auto arrived = Clock::now();
  run->arrivals.push_back(arrived);
  fw::Gobj<JSCValue> answer =
      fw::Gobj<JSCValue>::adopt(jsc_value_new_null(jsc_value_get_context(message)));
  webkit_script_message_reply_return_value(reply, answer.get());
  run->handler_us.push_back(
      std::chrono::duration<double, std::micro>(Clock::now() - arrived).count());
  return TRUE;
}

// The set-up step of the framework run, in place of the shell's own: the main window
// with the bench page.
std::expected<void, std::string> open_bench_window(fw::App& app) {
  return bench::open_main_window(app, g_framework, "bridge bench: framework", kPageAddress,
                                 page_for(kFrameworkCall));
}

void on_round(bench::ViewRun& run, int) {
  auto& r = static_cast<Run&>(run);
  r.round_starts.push_back(r.arrivals.size());
}

struct Stats {
  double median_us = 0;
  double p99_us = 0;
  double mean_us = 0;
  double total_ms = 0;
  std::size_t intervals = 0;
};

// Over the intervals between successive calls of the rounds [first, last),
// none across the start of a round.
Stats stats_of(const Run& run, std::size_t first, std::size_t last) {
  Stats s;
  std::vector<double> us;
  for (std::size_t r = first; r < last && r < run.round_starts.size(); ++r) {
    const std::size_t begin = run.round_starts[r];
    const std::size_t end =
        r + 1 < run.round_starts.size() ? run.round_starts[r + 1] : run.arrivals.size();
    for (std::size_t i = begin + 1; i < end; ++i) {
      us.push_back(
          std::chrono::duration<double, std::micro>(run.arrivals[i] - run.arrivals[i - 1]).count());
    }
  }
  if (us.empty()) return s;
  s.intervals = us.size();
  for (double v : us) s.total_ms += v / 1000;
  s.mean_us = s.total_ms * 1000 / static_cast<double>(us.size());
  s.median_us = bench::median_of(us);
  std::ranges::sort(us);
  const std::size_t n = us.size();
  // Nearest rank.
  const auto rank = static_cast<std::size_t>(std::ceil(0.99 * static_cast<double>(n)));
  s.p99_us = us[std::clamp<std::size_t>(rank, 1, n) - 1];
  return s;
}

// What went wrong with a run, or nothing when it measured what it should.
std::optional<std::string> problem_of(const Run& run) {
  if (run.failure) return *run.failure;
  if (!run.outcome) return std::string("no outcome");
  if (!run.outcome->starts_with("done ")) return "the page says: " + *run.outcome;
  const auto all = static_cast<std::size_t>(kRounds * kCallsPerRound);
  if (run.arrivals.size() != all || run.round_starts.size() != kRounds) {
    return std::to_string(run.arrivals.size()) + " calls arrived, not " + std::to_string(all);
  }
  return std::nullopt;
}

}  // namespace

int main() {
  // Before GLib reads them: a private XDG tree for the web context's data and
  // cache, removed at exit.
  bench::ScratchDirs scratch("bridge_bench.XXXXXX",
                             {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"});
  auto app = bench::build_app("bridge_bench", timed_handler, open_bench_window);
  if (!app) return app.error();

  g_framework.name = "framework";
  Run bare;
  bare.name = "bare";
  bench::run_by_turns(**app, g_framework, bare, G_CALLBACK(on_bare_message), "bridge bench: bare",
                      page_for(kBareCall), kPageAddress, kRounds, on_round, kRunDeadlineSeconds);
  app->reset();
  const std::uint64_t unanswered = fw::Reply::unanswered_count();
  const std::uint64_t twice = fw::Reply::answered_twice_count();

  bool ok = true;
  for (const Run* run : {&g_framework, &bare}) {
    if (auto problem = problem_of(*run)) {
      std::fprintf(stderr, "bridge_bench: %s run failed: %s\n", run->name, problem->c_str());
      ok = false;
    }
  }
  if (unanswered != 0 || twice != 0) {
    std::fprintf(stderr, "bridge_bench: the bridge dropped %llu and answered twice %llu call(s)\n",
                 static_cast<unsigned long long>(unanswered),
                 static_cast<unsigned long long>(twice));
    ok = false;
  }
  if (!ok) return 1;

  const Stats fw_stats = stats_of(g_framework, 1, kRounds);
  const Stats bare_stats = stats_of(bare, 1, kRounds);
  std::printf(
      "bridge_bench: %d sequential awaited calls each, in %d rounds taken in turns after a\n"
      "warm-up round; round trip = interval between successive arrivals of one round at\n"
      "the native side (%zu intervals)\n",
      kCalls, kRounds - 1, fw_stats.intervals);
  std::printf("  page (framework): %s\n", g_framework.outcome->c_str() + 5);
  std::printf("  %-44s %9s %9s %9s %10s\n", "", "median", "p99", "mean", "total");
  auto row = [](const char* name, const Stats& s) {
    std::printf("  %-44s %6.1f us %6.1f us %6.1f us %7.1f ms\n", name, s.median_us, s.p99_us,
                s.mean_us, s.total_ms);
  };
  row("framework: __FW__.invoke('kavro_app_ready')", fw_stats);
  row("bare: messageHandlers.x.postMessage", bare_stats);
  std::printf(
      "  in the handler from arrival to return, answer sent: framework (kavro::invoke_handler)\n"
      "  median %.1f us, bare median %.1f us\n",
      bench::median_of(g_framework.handler_us), bench::median_of(bare.handler_us));
  std::vector<double> round_ratios;
  for (std::size_t r = 1; r < kRounds; ++r) {
    const double b = stats_of(bare, r, r + 1).median_us;
    const double f = stats_of(g_framework, r, r + 1).median_us;
    round_ratios.push_back(b > 0 ? f / b : 0);
  }
  std::printf(
      "  ratio of the medians of one round (framework's, then bare's): median %.3f, %.3f to %.3f\n",
      bench::median_of(round_ratios), *std::ranges::min_element(round_ratios),
      *std::ranges::max_element(round_ratios));
  const double ratio = bare_stats.median_us > 0 ? fw_stats.median_us / bare_stats.median_us : 0;
  std::printf("  ratio framework / bare (medians): %.3f   target <= %.2f: %s\n", ratio, kTarget,
              ratio <= kTarget ? "met" : "TARGET MISSED");
  const std::string expected_href = "\"href\":\"" + std::string(kPageAddress) + "\"";
  const std::string expected_origin = "\"origin\":\"" + std::string(kOrigin) + "\"";
  if (g_framework.outcome->find(expected_href) == std::string::npos ||
      g_framework.outcome->find(expected_origin) == std::string::npos) {
    std::printf("  note: the framework page's location is not the panel address\n");
  }
  return 0;
}

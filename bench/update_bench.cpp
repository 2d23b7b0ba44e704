// update_bench: a self-update stream and large page calls through the
// command bridge, against a bare WebKit window that only takes the text
// across, both in this one process.
//
//   xvfb-run -a build/bench/update_bench
//
// (a) The real application (the shell's context and command handler, a main
// window labelled "main" on the panel address) loads a page that streams
// 64 MiB through kavro_update_begin / kavro_update_chunk in 1 MiB chunks
// (1.4 MB of base64 each), every call awaited, after timing single calls of
// kavro_app_ready carrying a string of 1 KiB, 64 KiB, 1 MiB and 4 MiB.
// (b) A bare web view whose message handler takes the string across
// (jsc_value_object_get_property + jsc_value_to_string) and answers null gets
// the same calls as postMessage({c, s}).
//
// Both windows are open at once and take turns (bench::Turns): first the
// single calls in each, then streams, one in each window by turns. Half the
// streams send the same chunk string in every call; the other half a new
// string for every call (its first four characters alternate), as a
// download does: the engine keeps what it worked out about a string it has
// posted once (its hash) and reuses it when the same string is posted again,
// a saving that only the bare window, which posts the chunk string itself,
// can have from a repeated string.
//
// While the stream runs, a high-priority 1 ms timeout on the GTK thread
// records the gaps between its runs: the longest gap is the longest time the
// GTK thread was busy with something else (a chunk). The resident set of
// this process is sampled by the same probe. Exit status: 0 once measured
// (targets met or not), 1 when a run fails, 77 without a display.
#include <gtk/gtk.h>
#include <jsc/jsc.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <expected>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "bench_view.h"
#include "framework/app.h"
#include "framework/bridge.h"
#include "framework/gobj.h"
#include "framework/window.h"
#include "src/commands/dispatch.h"
#include "src/update_slot.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kPageAddress =
    "https://app.kavro.io/app/quillet?standalone=1&sv=1.0.0.2";
constexpr guint kRunDeadlineSeconds = 300;
constexpr int kChunks = 64;
constexpr int kStreams = 3;                // of each kind in each window; medians are compared
constexpr int kRounds = 1 + 2 * kStreams;  // the single calls, then the streams by turns
constexpr double kStreamTarget = 1.25;
constexpr double kBusyTargetMs = 3.0;
constexpr double kRssTargetMiB = 16.0;

// The page of both runs. CALL(name, text) makes one call and gives a promise
// of its answer. Round 0 times the single calls; each later round streams
// once, with a new chunk string for every call in the even rounds. The
// report is "done {json}" (see bench::Turns).
constexpr std::string_view kPageTemplate = R"html(<!doctype html>
<html><head><meta charset="utf-8"><title>update bench</title></head>
<body><p>update bench</p>
<script>
const call = @CALL@;
const out = {sizes: {}, stream_ms: [], fresh_ms: []};
let chunk = null;
async function timed(name, text, runs) {
  // performance.now() is coarse in this engine: the mean over many calls.
  for (let i = 0; i < 2; ++i) await call(name, text);
  const t0 = performance.now();
  for (let i = 0; i < runs; ++i) await call(name, text);
  return (performance.now() - t0) / runs;
}
async function singles() {
  out.small_ms = await timed('kavro_app_ready', null, 3000);
  for (const kib of [1, 64, 1024, 4096]) {
    out.sizes[kib] = await timed('kavro_app_ready', 'x'.repeat(kib * 1024), kib >= 1024 ? 20 : 300);
  }
  const bytes = new Uint8Array(1024 * 1024);
  for (let i = 0; i < bytes.length; ++i) bytes[i] = (i * 2654435761 >>> 13) & 255;
  let binary = '';
  for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
  chunk = btoa(binary);
  out.chunk_chars = chunk.length;
  // What writing a chunk call's text costs the page (the page API's JSON.stringify).
  let n = 0;
  const t0 = performance.now();
  for (let i = 0; i < 20; ++i) n += JSON.stringify({c: 'kavro_update_chunk', a: {data: chunk}}).length;
  out.stringify_ms = (performance.now() - t0) / 20;
  if (n === 0) throw new Error('nothing written');
}
async function stream(fresh) {
  await call('kavro_update_begin', null);
  const t0 = performance.now();
  let last = null;
  for (let i = 0; i < @CHUNKS@; ++i) {
    last = await call('kavro_update_chunk', fresh ? (i & 1 ? 'AAAA' : 'BBBB') + chunk.slice(4) : chunk);
  }
  (fresh ? out.fresh_ms : out.stream_ms).push(performance.now() - t0);
  out.last = last;
  await call('bench_stream_done', null);
}
window.benchRound = async function (k) {
  try {
    if (k === 0) await singles(); else await stream(k % 2 === 0);
    document.title = 'round ' + k;
  } catch (e) {
    document.title = 'failed ' + String(e && e.message ? e.message : e);
  }
};
window.benchReport = function () { document.title = 'done ' + JSON.stringify(out); };
window.addEventListener('load', function () { setTimeout(function () { document.title = 'ready'; }, 0); });
</script></body></html>
)html";

constexpr std::string_view kFrameworkCall = R"js(function (name, text) {
  if (name === 'kavro_update_begin')
    return window.__FW__.invoke(name, {filename: 'bench-update.AppImage', total: @TOTAL@});
  if (name === 'kavro_update_chunk') return window.__FW__.invoke(name, {data: text});
  if (name === 'bench_stream_done') return window.__FW__.invoke('kavro_app_ready', {});
  return window.__FW__.invoke(name, text === null ? {} : {pad: text});
})js";
constexpr std::string_view kBareCall = R"js(function (name, text) {
  return window.webkit.messageHandlers.x.postMessage(text === null ? {c: name} : {c: name, s: text});
})js";

std::string page_for(std::string_view call) {
  std::string page(kPageTemplate);
  auto put = [&page](std::string_view key, std::string_view value) {
    for (auto at = page.find(key); at != std::string::npos; at = page.find(key, at)) {
      page.replace(at, key.size(), value);
      at += value.size();
    }
  };
  put("@CALL@", call);
  put("@CHUNKS@", std::to_string(kChunks));
  put("@TOTAL@", std::to_string(std::uint64_t{kChunks} << 20));
  return page;
}

long rss_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmRSS:")) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return 0;
}

// One run's record.
struct Run : bench::ViewRun {
  guint probe_source = 0;

  bool streaming = false;
  std::vector<Clock::time_point> chunk_arrivals;
  std::vector<Clock::time_point> ticks;
  std::vector<double> handler_ms;  // framework: from arrival at the handler to its return
  long rss_first_idle_kib = 0;     // at the start of the first stream
  long rss_idle_kib = 0;           // at the start of this stream
  long rss_peak_kib = 0;
  long rss_growth_kib = 0;  // the largest growth over one stream
  long rss_after_kib = 0;
  unsigned tick_count = 0;

  Run() { ticks.reserve(600000); }
  void begin_stream() {
    if (streaming) return;
    streaming = true;
    rss_idle_kib = rss_peak_kib = rss_kib();
    if (rss_first_idle_kib == 0) rss_first_idle_kib = rss_idle_kib;
    ticks.push_back(Clock::now());
  }
  void end_stream() {
    streaming = false;
    rss_after_kib = rss_kib();
    rss_growth_kib = std::max(rss_growth_kib, rss_peak_kib - rss_idle_kib);
  }

 protected:
  void stop_timers() override {
    if (probe_source != 0) g_source_remove(probe_source);
    probe_source = 0;
  }
};

gboolean on_probe(gpointer data) {
  auto* run = static_cast<Run*>(data);
  if (run->streaming) {
    run->ticks.push_back(Clock::now());
    if (++run->tick_count % 8 == 0) run->rss_peak_kib = std::max(run->rss_peak_kib, rss_kib());
  }
  return G_SOURCE_CONTINUE;
}

void start_probe(Run& run) {
  run.probe_source = g_timeout_add_full(G_PRIORITY_HIGH, 1, on_probe, &run, nullptr);
}

Run g_framework;

bool timed_handler(fw::CommandCall&& call) {
  const auto arrived = Clock::now();
  Run& run = g_framework;
  if (call.name == "kavro_update_begin") run.begin_stream();
  if (call.name == "kavro_update_chunk") run.chunk_arrivals.push_back(arrived);
  if (call.name == "kavro_app_ready" && run.streaming) run.end_stream();
  const bool chunk = call.name == "kavro_update_chunk";
  const bool known = kavro::invoke_handler(std::move(call));
  if (chunk) {
    run.handler_ms.push_back(
        std::chrono::duration<double, std::milli>(Clock::now() - arrived).count());
  }
  return known;
}

gboolean on_bare_message(WebKitUserContentManager*, JSCValue* message,
                         WebKitScriptMessageReply* reply, gpointer data) {
  auto* run = static_cast<Run*>(data);
  const auto arrived = Clock::now();
  fw::Gobj<JSCValue> name = fw::Gobj<JSCValue>::adopt(jsc_value_object_get_property(message, "c"));
  fw::Gstr name_text(jsc_value_to_string(name.get()));
  const std::string called = name_text.str();
  if (called == "kavro_update_begin") run->begin_stream();
  if (called == "kavro_update_chunk") run->chunk_arrivals.push_back(arrived);
  if (called == "bench_stream_done" && run->streaming) run->end_stream();
  // Takes the text across, as any handler of a chunk must.
  fw::Gobj<JSCValue> s = fw::Gobj<JSCValue>::adopt(jsc_value_object_get_property(message, "s"));
  if (jsc_value_is_string(s.get())) {
    fw::Gstr text(jsc_value_to_string(s.get()));
    if (text.get() == nullptr || *text.get() == 0) run->fail("an empty text arrived");
  }
  fw::Gobj<JSCValue> answer =
      fw::Gobj<JSCValue>::adopt(jsc_value_new_null(jsc_value_get_context(message)));
  webkit_script_message_reply_return_value(reply, answer.get());
  return TRUE;
}

std::expected<void, std::string> open_bench_window(fw::App& app) {
  app.manage(std::make_shared<kavro::UpdateSlot>());
  return bench::open_main_window(app, g_framework, "update bench: framework", kPageAddress,
                                 page_for(kFrameworkCall));
}

// The longest gap between probe runs that ended while chunk i was handled
// (after its arrival... before the next one), for every chunk; in ms.
std::vector<double> busy_per_chunk(const Run& run) {
  std::vector<double> out;
  const auto& a = run.chunk_arrivals;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Up to the next chunk, and not into the pause after a stream's last one.
    const auto from = a[i];
    const auto to = std::min(i + 1 < a.size() ? a[i + 1] : Clock::time_point::max(),
                             a[i] + std::chrono::milliseconds(200));
    double longest = 0;
    for (std::size_t k = 1; k < run.ticks.size(); ++k) {
      if (run.ticks[k] < from) continue;
      if (run.ticks[k] > to) break;
      longest = std::max(
          longest,
          std::chrono::duration<double, std::milli>(run.ticks[k] - run.ticks[k - 1]).count());
    }
    out.push_back(longest);
  }
  return out;
}

std::optional<std::string> problem_of(const Run& run) {
  if (run.failure) return *run.failure;
  if (!run.outcome) return std::string("no outcome");
  if (!run.outcome->starts_with("done ")) return "the page says: " + *run.outcome;
  if (run.chunk_arrivals.size() != static_cast<std::size_t>(kChunks * kStreams * 2)) {
    return std::to_string(run.chunk_arrivals.size()) + " chunks arrived";
  }
  return std::nullopt;
}

}  // namespace

int main() {
  bench::ScratchDirs scratch("update_bench.XXXXXX",
                             {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "TMPDIR"});
  auto app = bench::build_app("update_bench", timed_handler, open_bench_window);
  if (!app) return app.error();
  g_framework.name = "shell";
  Run bare;
  bare.name = "bare";
  start_probe(g_framework);
  start_probe(bare);
  bench::run_by_turns(**app, g_framework, bare, G_CALLBACK(on_bare_message), "update bench: bare",
                      page_for(kBareCall), kPageAddress, kRounds, nullptr, kRunDeadlineSeconds);
  app->reset();

  bool ok = true;
  for (const Run* run : {&g_framework, &bare}) {
    if (auto problem = problem_of(*run)) {
      std::fprintf(stderr, "update_bench: %s run failed: %s\n", run->name, problem->c_str());
      ok = false;
    }
  }
  if (!ok) return 1;
  const auto shell = nlohmann::json::parse(g_framework.outcome->substr(5));
  const auto base = nlohmann::json::parse(bare.outcome->substr(5));
  const std::uint64_t expected = std::uint64_t{kChunks} << 20;
  if (shell.value("last", std::uint64_t{0}) != expected) {
    std::fprintf(stderr, "update_bench: the last chunk answered %s, not %llu\n",
                 shell["last"].dump().c_str(), static_cast<unsigned long long>(expected));
    return 1;
  }
  std::error_code ec;
  const auto written =
      std::filesystem::file_size(scratch.root() / "TMPDIR/kavro-update/bench-update.AppImage", ec);
  if (ec || written != expected) {
    std::fprintf(stderr, "update_bench: the installer file holds %llu bytes\n",
                 static_cast<unsigned long long>(written));
    return 1;
  }

  const double mib = static_cast<double>(kChunks);
  std::printf(
      "update_bench: %d MiB in 1 MiB chunks (%d base64 characters each), every call "
      "awaited; %d streams of each kind in each window, by turns; medians\n",
      kChunks, shell["chunk_chars"].get<int>(), kStreams);
  auto times = [](const nlohmann::json& v) {
    std::string text;
    for (const auto& t : v) text += (text.empty() ? "" : ", ") + std::to_string(t.get<int>());
    return text;
  };
  for (const char* kind : {"stream_ms", "fresh_ms"}) {
    const double s_ms = bench::median_of(shell[kind].get<std::vector<double>>());
    const double b_ms = bench::median_of(base[kind].get<std::vector<double>>());
    const double r = s_ms / b_ms;

    std::printf("  %s:\n", std::string_view(kind) == "stream_ms"
                               ? "the same chunk string in every call"
                               : "a new chunk string in every call (as a download sends them)");
    std::printf("    streams: shell %s ms; bare %s ms\n", times(shell[kind]).c_str(),
                times(base[kind]).c_str());
    // The target is judged on the new-string stream, which is what a download
    // sends: posting one string again spares the bare page WebKit's hashing
    // of it, which the page API's new message text never is.
    const bool judged = std::string_view(kind) == "fresh_ms";
    std::printf(
        "    shell %.0f ms (%.0f MiB/s), bare %.0f ms (%.0f MiB/s); ratio shell / bare: %.2f"
        "   %s%.2f%s\n",
        s_ms, mib / (s_ms / 1000), b_ms, mib / (b_ms / 1000), r,
        judged ? "target <= " : "(not judged; the target of ", kStreamTarget,
        judged ? (r <= kStreamTarget ? ": met" : ": TARGET MISSED") : " is the new-string one)");
  }
  const double shell_ms = bench::median_of(shell["fresh_ms"].get<std::vector<double>>());
  const double bare_ms = bench::median_of(base["fresh_ms"].get<std::vector<double>>());
  std::printf("  %-8s %10s %10s %18s %18s\n", "", "64 MiB", "rate", "busy/chunk median",
              "busy/chunk longest");
  const auto shell_busy = busy_per_chunk(g_framework);
  const auto bare_busy = busy_per_chunk(bare);
  auto row = [mib](const char* name, double ms, const std::vector<double>& busy) {
    std::printf("  %-8s %7.0f ms %5.0f MiB/s %15.1f ms %15.1f ms\n", name, ms, mib / (ms / 1000),
                bench::median_of(busy), busy.empty() ? 0.0 : *std::ranges::max_element(busy));
  };
  row("shell", shell_ms, shell_busy);
  row("bare", bare_ms, bare_busy);
  std::printf(
      "  (busy = longest gap between runs of a 1 ms high-priority timeout while the chunk "
      "was handled)\n");
  std::printf(
      "  shell handler per chunk (arrival to return, message already read): median "
      "%.2f ms\n",
      bench::median_of(g_framework.handler_ms));
  std::printf("  writing one chunk call's JSON text in the page (JSON.stringify): %.2f ms\n",
              shell["stringify_ms"].get<double>());
  const double busy_extra = bench::median_of(shell_busy) - bench::median_of(bare_busy);
  std::printf("  GTK thread busy per chunk beyond bare (medians): %.1f ms   target <= %.1f: %s\n",
              busy_extra, kBusyTargetMs, busy_extra <= kBusyTargetMs ? "met" : "TARGET MISSED");
  const double grown = static_cast<double>(g_framework.rss_growth_kib) / 1024.0;
  std::printf(
      "  process resident set while the shell streams: idle %.0f MiB, peak growth over one "
      "stream +%.1f MiB, after %.0f MiB   target <= +%.0f MiB: %s\n",
      static_cast<double>(g_framework.rss_first_idle_kib) / 1024.0, grown,
      static_cast<double>(g_framework.rss_after_kib) / 1024.0, kRssTargetMiB,
      grown <= kRssTargetMiB ? "met" : "TARGET MISSED");
  std::printf("  one call (mean round trip seen by the page):\n");
  std::printf("  %-22s %10s %10s %8s\n", "string argument", "shell", "bare", "ratio");
  auto size_row = [](const std::string& what, double s, double b) {
    std::printf("  %-22s %7.3f ms %7.3f ms %8.2f\n", what.c_str(), s, b, b > 0 ? s / b : 0);
  };
  size_row("none", shell["small_ms"].get<double>(), base["small_ms"].get<double>());
  for (const char* kib : {"1", "64", "1024", "4096"}) {
    size_row(std::string(kib) + " KiB", shell["sizes"][kib].get<double>(),
             base["sizes"][kib].get<double>());
  }
  return 0;
}

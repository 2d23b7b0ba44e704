// Whole-program tests of the page script in the shell's real web view: the
// desktop bridge answering the panels' "kavro.tts." messages with the speech
// commands (a recording "spd-say" stands in for the speech client), and the
// launcher scope guard sending the window back to its start address, with
// its loop guard in session storage and, where storage throws, in the "kvb"
// address parameter. Also measures how long a speak takes from the page's
// post to the start of the speech process.
#include <algorithm>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/e2e/e2e_test.h"
#include "tests/e2e/harness/inspector.h"
#include "tests/e2e/harness/pages.h"
#include "tests/e2e/harness/recorder.h"

namespace e2e {
namespace {

using Args = std::vector<std::string>;
using json = nlohmann::json;
namespace fs = std::filesystem;

// The start address of the shell without arguments, and its request target.
constexpr std::string_view kStart = "https://app.kavro.io/app/quillet?standalone=1&sv=1.0.0.2";
// Path and query of kStart exactly as the service records them in a request's target, so both
// constants have to change together. The scope guard tests compare whole targets with it, query
// included.
constexpr std::string_view kStartTarget = "/app/quillet?standalone=1&sv=1.0.0.2";

// Reports the first pong the page gets: its data and origin, and the page
// globals the bridge sets.
constexpr std::string_view kReportPong = R"js(
window.addEventListener('message', function (e) {
  if (e.data && e.data.type === 'kavro.tts.pong' && !window.__e2ePong) {
    window.__e2ePong = true;
    window.__e2eReport({label: 'pong', data: e.data, origin: e.origin,
                        desktop: window.__KAVRO_DESKTOP__ === true,
                        installed: window.__KAVRO_DESKTOP_BRIDGE_INSTALLED__ === true});
  }
});
)js";

// The page script as the shell has it compiled in: the generated source
// beside the shell's binaries holds it as one raw string.
std::expected<std::string, std::string> compiled_page_script() {
  // Two steps up from the binary and then down: a shell at build/bin/kavro gives
  // build/src/embedded/kPageScript.cpp.
  const fs::path file =
      kavro_binary()->parent_path().parent_path() / "src" / "embedded" / "kPageScript.cpp";
  // A file that can't be opened leaves the text empty, so it ends in the same error below as a
  // file without the markers.
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  const std::string source = text.str();
  constexpr std::string_view open = "R\"kv_embed(";
  const auto begin = source.find(open);
  // The opening marker is searched from the front and the closing one from the back, so the slice
  // spans everything between the outermost pair.
  const auto end = source.rfind(")kv_embed\"");
  if (begin == std::string::npos || end == std::string::npos || end < begin) {
    return std::unexpected("no embedded page script in " + file.string());
  }
  // Both markers are left out. The opening one is 11 characters long, so with begin at 100 and end
  // at 150 the script starts at 111 and is 39 characters long.
  return source.substr(begin + open.size(), end - begin - open.size());
}

using SpeechTest = ShellTest;

// The page itself only probes and reports. The speak messages are posted afterwards from the test
// through the inspector, one at a time, so each recorded command line can be matched with the
// message that caused it.
TEST_F(SpeechTest, APanelGetsThePongAndItsSpeechReachesTheClientUnchanged) {
  E2E_ASSIGN_OR_FAIL(rec, Recorder::create(scratch_dir()));
  ASSERT_TRUE(rec.add("spd-say"));
  // The pong listener stands ahead of the posts, so it is already registered when the answer to
  // the ping arrives.
  svc().set_page("/app/quillet", script_page(std::string(kReportPong) + R"js(
    // Before any probe, a stop asks nothing of the shell.
    window.postMessage({type: 'kavro.tts.stop'}, '*');
    window.postMessage({type: 'kavro.tts.ping'}, '*');
  )js"));
  Inspector inspector(next_inspector_port());
  ShellOptions options;
  // With the recorder's directory first on PATH, its spd-say is found ahead of an installed one,
  // and the test neither makes sound nor depends on a speech client being there.
  options.put_first_on_path(rec.dir());
  inspector.enable(options);
  E2E_ASSIGN_OR_FAIL(shell, start_shell({}, options));

  auto pong = svc().wait_report(label_is("pong"), 60s);
  ASSERT_TRUE(pong) << pong.error() << "\n" << shell.describe();
  // The whole object is compared, so an extra field in the pong fails the test just as a wrong
  // type does.
  EXPECT_EQ((*pong)["data"], json({{"type", "kavro.tts.pong"}}));
  EXPECT_EQ((*pong)["origin"], "https://app.kavro.io");
  EXPECT_EQ((*pong)["desktop"], true);
  EXPECT_EQ((*pong)["installed"], true);
  // The stop before any probe invoked nothing: its cancel would have run
  // before the probe was answered.
  EXPECT_EQ(rec.calls("spd-say"), std::vector<Args>{});

  const fs::path pwned = scratch_dir() / "pwned";
  // Holds two command substitutions, quotes, separators, redirections, globs and a variable. It
  // has to arrive as one argument, character for character, and the substitutions would leave a
  // file behind if a shell expanded them.
  const std::string shell_text = "$(touch " + pwned.string() + ") `touch " + pwned.string() +
                                 "` 'single' \"double\" ; | & > < * ? \\ ~ $HOME";
  struct Case {
    std::string name;
    json message;  // the speak message's fields besides its type
    Args spoken;   // the speak command line after "spd-say"
  };
  // The expected rate is (rate - 1) * 100: 0.5 gives -50 and 2 gives 100, while 3, 0 and a text
  // fall back to 0. The language keeps what stands before "-" or "_", so en-US and en_GB both
  // become en, and a missing or non-text one becomes fa. Text is trimmed and cut to 400 UTF-16
  // units, and "--" keeps a text such as "-r 100 --help" from being read as options.
  const Case cases[] = {
      {"defaults", {{"text", "سلام دنیا"}}, {"-r", "0", "-l", "fa", "--", "سلام دنیا"}},
      {"rate above 2",
       {{"text", "hello"}, {"lang", "en-US"}, {"rate", 3}},
       {"-r", "0", "-l", "en", "--", "hello"}},
      {"rate 0.5",
       {{"text", "hallo"}, {"lang", "de"}, {"rate", 0.5}},
       {"-r", "-50", "-l", "de", "--", "hallo"}},
      {"rate 2",
       {{"text", "x"}, {"lang", "en_GB"}, {"rate", 2}},
       {"-r", "100", "-l", "en", "--", "x"}},
      {"rate 0", {{"text", "x"}, {"rate", 0}}, {"-r", "0", "-l", "fa", "--", "x"}},
      {"rate as text", {{"text", "x"}, {"rate", "fast"}}, {"-r", "0", "-l", "fa", "--", "x"}},
      {"lang not a text", {{"text", "x"}, {"lang", 7}}, {"-r", "0", "-l", "fa", "--", "x"}},
      {"option-like",
       {{"text", "  -r 100 --help  "}},
       {"-r", "0", "-l", "fa", "--", "-r 100 --help"}},
      {"shell text", {{"text", shell_text}}, {"-r", "0", "-l", "fa", "--", shell_text}},
      {"long",
       {{"text", std::string(1000, 'b')}},
       {"-r", "0", "-l", "fa", "--", std::string(400, 'b')}},
      // The 400th UTF-16 unit would split the pair: the cut keeps the
      // text speakable instead of sending half a character.
      {"split pair",
       {{"text", std::string(399, 'a') + "😀b"}},
       {"-r", "0", "-l", "fa", "--", std::string(399, 'a')}},
  };
  // Number of client calls already accounted for. It may start at 0 because the check above found
  // no call before the first speak.
  std::size_t seen = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    json message = c.message;
    message["type"] = "kavro.tts.speak";
    // The dumped JSON is a valid script expression and goes into the call as it is. The trailing
    // "true" gives the evaluation a plain value to return, since postMessage itself returns
    // undefined.
    auto posted = inspector.eval_in_page("/app/quillet",
                                         "window.postMessage(" + message.dump() + ", '*'), true");
    ASSERT_TRUE(posted) << posted.error();
    // One speak makes two calls, the cancel and the speech, so the wait is for two more than
    // before. Going on after the first would compare an unfinished pair.
    auto calls = rec.wait_calls("spd-say", seen + 2, 20s);
    ASSERT_TRUE(calls) << calls.error() << "\n" << shell.describe();
    // Each speak is preceded by the cancel of the one before.
    EXPECT_EQ(std::vector<Args>(calls->end() - 2, calls->end()),
              (std::vector<Args>{{"-C"}, c.spoken}));
    // Takes the real count instead of adding 2, so the next round's wait starts from what was
    // actually recorded.
    seen = calls->size();
  }
  // A shell runs substitutions before it starts the command that contains them, so once the call
  // with the shell text is recorded, the file would already exist if they had been expanded.
  EXPECT_FALSE(fs::exists(pwned));

  auto stopped = inspector.eval_in_page("/app/quillet",
                                        "window.postMessage({type: 'kavro.tts.stop'}, '*'), true");
  ASSERT_TRUE(stopped) << stopped.error();
  // A stop adds a single call. The last one must be the bare cancel, with no speech after it.
  auto calls = rec.wait_calls("spd-say", seen + 1, 20s);
  ASSERT_TRUE(calls) << calls.error();
  EXPECT_EQ(calls->back(), Args{"-C"});
}

// Proves an absence, so the page needs a point in time after which a pong can no longer be on its
// way. It gets one by invoking tts_available itself, then waits two more seconds before it reports
// its count.
TEST_F(SpeechTest, WithoutTheSpeechClientThePanelNeverGetsAPong) {
  // PATH holds the real "which" and nothing else.
  E2E_ASSIGN_OR_FAIL(rec, Recorder::create(scratch_dir()));
  auto which = find_program("which");
  ASSERT_TRUE(which) << "the test needs the program \"which\"";
  // The link points at the fully resolved file, so it doesn't depend on any chain of links behind
  // the name that was found.
  fs::create_symlink(fs::canonical(*which), rec.dir() / "which");
  svc().set_page("/app/quillet", script_page(R"js(
    var pongs = 0;
    window.addEventListener('message', function (e) {
      if (e.data && e.data.type === 'kavro.tts.pong') pongs++;
    });
    window.postMessage({type: 'kavro.tts.ping'}, '*');
    window.postMessage({type: 'kavro.tts.speak', text: 'unheard'}, '*');
    // Calls are answered in order: once this one is, so is the probe.
    window.addEventListener('load', function () {
      __FW__.invoke('tts_available', {}).then(function (available) {
        setTimeout(function () {
          window.__e2eReport({label: 'after', available: available, pongs: pongs});
        }, 2000);
      });
    });
  )js"));
  ShellOptions options;
  // Replaces PATH instead of putting a directory in front of it. With put_first_on_path an
  // installed spd-say would still be found and the probe would succeed.
  options.set_env("PATH", rec.dir().string());
  E2E_ASSIGN_OR_FAIL(shell, start_shell({}, options));
  auto report = svc().wait_report(label_is("after"), 60s);
  ASSERT_TRUE(report) << report.error() << "\n" << shell.describe();
  // Ties the missing pong to the probe's own answer: without this check, zero pongs could also
  // come from a bridge that answers nothing for some other reason.
  EXPECT_EQ((*report)["available"], false);
  EXPECT_EQ((*report)["pongs"], 0);
}

// Each frame reports whether it got a pong, and the recorder shows whose text was spoken, so the
// ping and the speak are checked separately for every host. The name evilkavro.io is there because
// it ends in "kavro.io" without a dot before it, which a plain suffix comparison would accept.
TEST_F(SpeechTest, OnlyFramesOfTrustedOriginsAreAnswered) {
  E2E_ASSIGN_OR_FAIL(rec, Recorder::create(scratch_dir()));
  ASSERT_TRUE(rec.add("spd-say"));
  // Once the panel has its pong, frames of four hosts ping and speak; when
  // all of them are done the panel speaks last.
  svc().set_page("/app/quillet", script_page(R"js(
    var hosts = ['other.example', 'evilkavro.io', 'a.b.kavro.io', 'kavro.io'];
    var done = 0;
    window.addEventListener('message', function (e) {
      if (!e.data) return;
      if (e.data.type === 'kavro.tts.pong' && !window.__framed) {
        window.__framed = true;
        hosts.forEach(function (host) {
          var frame = document.createElement('iframe');
          frame.src = 'https://' + host + '/speech-frame';
          document.documentElement.appendChild(frame);
        });
      } else if (e.data.type === 'e2e.frame-done' && ++done === hosts.length) {
        window.postMessage({type: 'kavro.tts.speak', text: 'from the panel'}, '*');
      }
    });
    window.postMessage({type: 'kavro.tts.ping'}, '*');
  )js"));
  // Messages from one window to another arrive in the order they were posted, so when the panel
  // sees e2e.frame-done, that frame's ping and speak have been delivered. The frame keeps the
  // pong's origin rather than a flag, which also shows which window answered.
  svc().set_page("/speech-frame", script_page(R"js(
    var pong = false;
    window.addEventListener('message', function (e) {
      if (e.data && e.data.type === 'kavro.tts.pong') pong = e.origin;
    });
    parent.postMessage({type: 'kavro.tts.ping'}, '*');
    parent.postMessage({type: 'kavro.tts.speak', text: 'from ' + location.hostname}, '*');
    parent.postMessage({type: 'e2e.frame-done'}, '*');
    setTimeout(function () {
      window.__e2eReport({label: 'frame', host: location.hostname, pong: pong});
    }, 2000);
  )js"));
  ShellOptions options;
  options.put_first_on_path(rec.dir());
  E2E_ASSIGN_OR_FAIL(shell, start_shell({}, options));

  // The second value is JSON because it is either false, for no pong, or the origin the pong must
  // carry.
  for (const auto& [host, pong] : std::vector<std::pair<std::string, json>>{
           {"other.example", false},
           {"evilkavro.io", false},
           {"a.b.kavro.io", "https://app.kavro.io"},
           {"kavro.io", "https://app.kavro.io"},
       }) {
    // All four frames report under the same label and in no fixed order, so each wait also matches
    // on the host.
    auto report = svc().wait_report(
        [host](const json& j) { return j.value("label", "") == "frame" && j["host"] == host; },
        60s);
    ASSERT_TRUE(report) << report.error() << "\n" << shell.describe();
    EXPECT_EQ((*report)["pong"], pong) << host;
  }
  // Three texts, each after a cancel; the untrusted frames' never come.
  auto calls = rec.wait_calls("spd-say", 6, 20s);
  ASSERT_TRUE(calls) << calls.error();
  // Here the timeout is the expected result: a seventh call within the extra second would mean
  // that a fourth text, or a stray cancel, got through.
  EXPECT_FALSE(rec.wait_calls("spd-say", 7, 1s));
  std::vector<std::string> spoken;
  for (const auto& call : rec.calls("spd-say")) {
    // Drops the cancels and keeps the last argument of the other calls, which is the text after
    // "--".
    if (call != Args{"-C"}) spoken.push_back(call.back());
  }
  // The frames load independently, so the order in which their texts are spoken can vary. Sorting
  // makes the comparison independent of it.
  std::sort(spoken.begin(), spoken.end());
  EXPECT_EQ(spoken,
            (std::vector<std::string>{"from a.b.kavro.io", "from kavro.io", "from the panel"}));
}

// A second active bridge would show up twice: as a second pong for the one ping, and as additional
// client calls for the one speak. The page also remembers the guard function before the copy runs,
// to see whether the copy replaces it.
TEST_F(SpeechTest, ThePageScriptAddedTwiceAnswersOnce) {
  auto copy = compiled_page_script();
  ASSERT_TRUE(copy) << copy.error();
  E2E_ASSIGN_OR_FAIL(rec, Recorder::create(scratch_dir()));
  ASSERT_TRUE(rec.add("spd-say"));
  // Served as a separate script so that its onload can set a flag. That event fires only after the
  // script has been fetched and run, which rules out a single pong merely because the copy never
  // loaded.
  svc().set_reply("GET", "/page-script-copy.js", Reply::text(200, *copy, "text/javascript"));
  // The copy runs as a script of the page, after the shell's own run.
  svc().set_page("/app/quillet", R"(<!doctype html><html><head><meta charset="utf-8"><script>)" +
                                     std::string(report_function_js()) + R"js(
    var guard = window.__kvScopeTarget;
    var pongs = 0;
    window.addEventListener('message', function (e) {
      if (e.data && e.data.type === 'kavro.tts.pong' && ++pongs === 1) {
        window.postMessage({type: 'kavro.tts.speak', text: 'once'}, '*');
        setTimeout(function () {
          window.__e2eReport({label: 'twice', pongs: pongs, copyRan: window.__e2eCopyRan === true,
                              sameGuard: window.__kvScopeTarget === guard});
        }, 2000);
      }
    });
    </script><script src="/page-script-copy.js" onload="window.__e2eCopyRan = true"></script>
    <script>window.postMessage({type: 'kavro.tts.ping'}, '*');</script>
    </head><body></body></html>)js");
  ShellOptions options;
  options.put_first_on_path(rec.dir());
  E2E_ASSIGN_OR_FAIL(shell, start_shell({}, options));
  auto report = svc().wait_report(label_is("twice"), 60s);
  ASSERT_TRUE(report) << report.error() << "\n" << shell.describe();
  EXPECT_EQ((*report)["copyRan"], true);
  EXPECT_EQ((*report)["pongs"], 1);
  // Compares function identity: a copy that defined the guard again would put a different function
  // object there, even with the same code.
  EXPECT_EQ((*report)["sameGuard"], true);
  // Compares the complete list of calls, not just its end, so a repeated cancel or speech fails
  // the test too. The page's two seconds before the report leave time for one to appear.
  EXPECT_EQ(rec.calls("spd-say"),
            (std::vector<Args>{{"-C"}, {"-r", "0", "-l", "fa", "--", "once"}}));
}

// A measurement, not a check: the time from the page's post of a speak
// message to the start of the speech process, split at the start of the
// backend probe ("which") and of the cancel. Stamping stand-ins in front of
// the real "which" and the recording "spd-say" write the time first thing
// (bash's $EPOCHREALTIME, no fork), so each figure includes a bash start-up;
// the cancel-to-speak figure is mostly the recording stand-in's own run.
TEST_F(SpeechTest, MeasureSpeakLatencyFromPostToSpawn) {
  if (!fs::exists("/bin/bash")) GTEST_SKIP() << "the stamping stand-ins need /bin/bash";
  auto which = find_program("which");
  ASSERT_TRUE(which) << "the test needs the program \"which\"";
  E2E_ASSIGN_OR_FAIL(rec, Recorder::create(scratch_dir()));
  ASSERT_TRUE(rec.add("spd-say"));
  // Frees the name spd-say for the stamping script, which hands over to the renamed recorder. The
  // calls are still read under the name "spd-say" below.
  fs::rename(rec.dir() / "spd-say", rec.dir() / "spd-say.rec");
  const fs::path stamps = rec.dir() / "stamps";
  // Writes a script that appends a line such as "1700000000.123456 spd-say -C" to the stamps and
  // then replaces itself with the real program, passing all arguments on. Streaming an fs::path
  // puts it in double quotes, so bash reads it as one word.
  auto stamping = [&](const std::string& name, const fs::path& real) {
    std::ofstream(rec.dir() / name)
        << "#!/bin/bash\n"
           "printf '%s %s %s\\n' \"$EPOCHREALTIME\" "
        << name << " \"$1\" >>" << stamps << "\nexec " << real << " \"$@\"\n";
    // The stream is a temporary and is closed at the end of the statement before, so the script is
    // complete on disk when it becomes executable.
    fs::permissions(rec.dir() / name, fs::perms::owner_all);
  };
  stamping("which", fs::canonical(*which));
  stamping("spd-say", rec.dir() / "spd-say.rec");
  // Goes into the page as the number of speaks and fixes the number of stamps expected below. The
  // 20 round trips in the page are a literal of their own and don't follow this value.
  constexpr int kSamples = 20;
  // Runs in two phases. The bridge round trips go first, each started when the one before has
  // answered, and then one speak is posted every 300 ms so that samples stay apart. Post times are
  // timeOrigin plus now(), milliseconds since the epoch, which makes them comparable with the
  // stamps.
  svc().set_page("/app/quillet", script_page(R"js(
    var posts = [];
    window.addEventListener('message', function (e) {
      if (!e.data || e.data.type !== 'kavro.tts.pong' || window.__measuring) return;
      window.__measuring = true;
      var i = 0;
      var trips = [];
      (function trip() {
        if (trips.length < 20) {
          var t0 = performance.now();
          __FW__.invoke('tts_available', {}).then(function () {
            trips.push(performance.now() - t0);
            trip();
          });
          return;
        }
        window.__e2eReport({label: 'trips', trips: trips});
        next();
      })();
      function next() {
        if (i === )js" + std::to_string(kSamples) +
                                             R"js() {
          window.__e2eReport({label: 'latency', posts: posts});
          return;
        }
        posts.push(performance.timeOrigin + performance.now());
        window.postMessage({type: 'kavro.tts.speak', text: 'sample ' + i++}, '*');
        setTimeout(next, 300);
      }
    });
    window.postMessage({type: 'kavro.tts.ping'}, '*');
  )js"));
  ShellOptions options;
  options.put_first_on_path(rec.dir());
  E2E_ASSIGN_OR_FAIL(shell, start_shell({}, options));
  auto report = svc().wait_report(label_is("latency"), 60s);
  ASSERT_TRUE(report) << report.error() << "\n" << shell.describe();
  // Every sample makes a cancel and a speech call, so 20 samples give 40. Waiting for them ensures
  // that the stamps file is complete before it is read.
  ASSERT_TRUE(rec.wait_calls("spd-say", 2 * kSamples, 20s));

  // The probe of the ping first, then per sample: which, cancel, speak.
  std::vector<double> at;
  // Each line starts with seconds since the epoch. The conversion stops at the space after the
  // number, and the factor 1000 brings it to the page's milliseconds.
  std::ifstream in(stamps);
  std::string line;
  while (std::getline(in, line)) at.push_back(std::stod(line) * 1000.0);
  const auto& posts = (*report)["posts"];
  // With 20 samples this is 61 stamps. The indexing below relies on the exact count, since one
  // extra or missing process start would shift every later sample.
  ASSERT_EQ(at.size(), std::size_t(1 + 3 * kSamples));
  std::vector<double> to_probe, probe_to_cancel, cancel_to_speak, to_speak;
  for (int i = 0; i < kSamples; ++i) {
    const double post = posts[i].get<double>();
    // Points at the three stamps of sample i, skipping the one of the ping: sample 0 uses at[1] to
    // at[3] and sample 1 uses at[4] to at[6].
    const double* s = &at[1 + 3 * i];
    to_probe.push_back(s[0] - post);
    probe_to_cancel.push_back(s[1] - s[0]);
    cancel_to_speak.push_back(s[2] - s[1]);
    to_speak.push_back(s[2] - post);
  }
  // Takes its argument by value because it sorts it, and needs at least one element. For an even
  // count the median is the upper of the two middle values, index 10 of 20.
  auto summary = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    char text[96];
    std::snprintf(text, sizeof text, "median %5.1f ms, min %5.1f ms, max %5.1f ms", v[v.size() / 2],
                  v.front(), v.back());
    return std::string(text);
  };
  // The page sends this report before it posts its first speak, so a short wait is enough once the
  // latency report is there.
  auto trips = svc().wait_report(label_is("trips"), 1s);
  ASSERT_TRUE(trips) << trips.error();
  std::printf("[ MEASURE  ] %d samples\n", kSamples);
  std::printf("[ MEASURE  ] bridge round trip (tts_available, cached): %s\n",
              summary((*trips)["trips"].get<std::vector<double>>()).c_str());
  std::printf("[ MEASURE  ] post to probe start:    %s\n", summary(to_probe).c_str());
  std::printf("[ MEASURE  ] probe to cancel start:  %s\n", summary(probe_to_cancel).c_str());
  std::printf("[ MEASURE  ] cancel to speak start:  %s\n", summary(cancel_to_speak).c_str());
  std::printf("[ MEASURE  ] post to speak start:    %s (target under 20 ms)\n",
              summary(to_speak).c_str());
  // Stores the figure in the test's result output. Nothing asserts the 20 ms target, so a slow
  // machine doesn't fail the test.
  RecordProperty("post_to_speak", summary(to_speak));
}

using ScopeGuardTest = ShellTest;

// The GET requests for pages (reports and icons left out), oldest first.
std::vector<std::string> page_loads(const FakeService& service) {
  // Filters on the path but keeps the full target, because the address parameter that counts
  // returns is visible only in the query.
  std::vector<std::string> loads;
  for (const auto& r : service.requests()) {
    if (r.method == "GET" && r.path != "/__report" && r.path != "/favicon.ico")
      loads.push_back(r.target);
  }
  return loads;
}

// Waits for `count` page loads, then a while longer to see that no more come.
std::vector<std::string> settled_loads(const FakeService& service, std::size_t count) {
  // The result of the wait is not used: if too few loads come, the list returned is short and the
  // caller's comparison fails and shows it.
  poll_until(Deadline(60s), [&] { return page_loads(service).size() >= count; });
  std::this_thread::sleep_for(2s);
  // Reads the list again after the pause, so loads beyond the expected count are part of the
  // result and break an exact comparison.
  return page_loads(service);
}

// Calls the guard's decision function directly, with a start address, a current address and a
// referrer. It returns the address to go to, or an empty string to stay. All rows run in one page
// load, so no real navigation is needed.
TEST_F(ScopeGuardTest, ScopeTargetDecidesByTheStartAndTheCurrentAddress) {
  const std::string s(kStart);
  const std::string host = "https://app.kavro.io";
  struct Case {
    std::string start, here, referrer, want;
  };
  // On a launcher address the window returns whatever the referrer. On another app's address it
  // returns only if the referrer is a launcher of the same origin: /app/other coming from "/"
  // gives the start, coming from /app/quillet gives nothing. A path counts as inside the start
  // only at a segment boundary, so quillet/deep/er is inside and quilletx is not. Starts that
  // don't name an app, or that name browser, never cause a return.
  std::vector<Case> cases = {
      {s, host + "/", "", s},
      {s, host, "", s},
      {s, host + "/home", "", s},
      {s, host + "/index.htm", "", s},
      {s, host + "/index.html", "", s},
      {s, host + "/?q=1#top", "", s},
      {s, host + "/?Auth=1", "", s},
      {s, host + "/home/", "", ""},
      {s, host + "/index.php", "", ""},
      {s, host + "/?auth", "", ""},
      {s, host + "/?x=1&next=", "", ""},
      {s, host + "/app/quillet", "", ""},
      {s, host + "/app/quillet/", host + "/", ""},
      {s, host + "/app/quillet/deep/er?x=1", host + "/", ""},
      {s, host + "/app/quilletx", "", ""},
      {s, host + "/app/quilletx", host + "/", s},
      {s, host + "/app/other", host + "/", s},
      {s, host + "/app/other", host + "/index.html?x=1", s},
      {s, host + "/app/other", host + "/app/quillet", ""},
      {s, host + "/app/other", "", ""},
      {s, host + "/app/other", "https://other.example/", ""},
      {s, host + "/app/other", "not an address", ""},
      {s, host + "/app/other?ticket=t", host + "/", ""},
      {s, "https://other.example/", "", ""},
      {s, "http://app.kavro.io/", "", ""},
      {s, "https://app.kavro.io:8443/", "", ""},
      {s, "https://a.b.kavro.io/", "", ""},
      {s, "not an address", "", ""},
      {"", host + "/", "", ""},
      {host + "/app/browser", host + "/", "", ""},
      {host + "/app/browser/tab?x=1", host + "/", host + "/", ""},
      {host + "/app/browserx", host + "/", "", host + "/app/browserx"},
      {host + "/app/", host + "/", "", ""},
      {host + "/app//x", host + "/", "", ""},
      {host + "/", host + "/", "", ""},
      {host + "/apps/quillet", host + "/", "", ""},
      // The start address comes back as the address parser writes it.
      {"HTTPS://APP.KAVRO.IO:443/app/quillet", host + "/", "", host + "/app/quillet"},
      {"https://app.kavro.io:8443/app/quillet", "https://app.kavro.io:8443/home", "",
       "https://app.kavro.io:8443/app/quillet"},
  };
  // Each of these query keys alone keeps the window on the launcher. Names are case-sensitive, as
  // the ?Auth=1 row above shows, and an empty or missing value counts as well.
  for (const char* key :
       {"auth", "next", "redirect", "share", "kavro_sso", "signin", "login", "ticket"}) {
    cases.push_back({s, host + "/?" + key + "=1", "", ""});
  }
  // Three strings in braces become a JSON array, so the page receives each row as [start, here,
  // referrer].
  json inputs = json::array();
  for (const auto& c : cases) inputs.push_back({c.start, c.here, c.referrer});
  // A throw becomes a text starting with "threw", which fails its own row and leaves the results
  // of the others usable.
  svc().set_page("/app/quillet", script_page("var cases = " + inputs.dump() + R"js(;
    var out = cases.map(function (c) {
      try { return window.__kvScopeTarget(c[0], c[1], c[2]); } catch (e) { return 'threw ' + e; }
    });
    window.__e2eReport({label: 'decisions', type: typeof window.__kvScopeTarget, results: out});
  )js"));
  E2E_ASSIGN_OR_FAIL(shell, start_shell({}));
  auto report = svc().wait_report(label_is("decisions"), 60s);
  ASSERT_TRUE(report) << report.error() << "\n" << shell.describe();
  ASSERT_EQ((*report)["type"], "function");
  const auto& results = (*report)["results"];
  // Has to hold before the loop, which indexes the results by the position of the case.
  ASSERT_EQ(results.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(results[i], cases[i].want) << "start " << cases[i].start << ", here " << cases[i].here
                                         << ", referrer " << cases[i].referrer;
  }
}

// The start page and the launcher alternate until the guard gives up. The test then reads the
// guard's stored record from the launcher page the window was left on.
TEST_F(ScopeGuardTest, FourLauncherLoadsGiveThreeReturnsAndThenTheWindowStays) {
  // The panel sends the window to the launcher on every load.
  svc().set_page("/app/quillet", script_page("location.href = '/';"));
  Inspector inspector(next_inspector_port());
  ShellOptions options;
  inspector.enable(options);
  E2E_ASSIGN_OR_FAIL(shell, start_shell({}, options));
  const std::string start(kStartTarget);
  // Four pairs of start and launcher make eight loads. A fourth return would add a ninth, which
  // the pause in settled_loads leaves time for.
  EXPECT_EQ(settled_loads(svc(), 8),
            (std::vector<std::string>{start, "/", start, "/", start, "/", start, "/"}))
      << shell.describe();
  // The launcher that stayed did not count itself.
  auto record = inspector.eval_in_page(
      "https://app.kavro.io/",
      "JSON.stringify([JSON.parse(sessionStorage.getItem('kavro.scope.bounce')), Date.now()])");
  ASSERT_TRUE(record) << record.error();
  // The page returns JSON text holding the record and its current time. Both times thus come from
  // the same clock, and the difference is the record's age in milliseconds.
  auto [stored, now] = json::parse(record->get<std::string>()).get<std::pair<json, double>>();
  // Three is the number of returns made, not of launcher loads, which was four.
  EXPECT_EQ(stored["n"], 3) << stored;
  ASSERT_TRUE(stored["t"].is_number()) << stored;
  EXPECT_LT(now - stored["t"].get<double>(), 15000) << stored;
}

TEST_F(ScopeGuardTest, WhenSessionStorageThrowsTheAddressCountsTwoReturns) {
  // A sandboxed launcher document has an opaque origin: its session storage
  // throws, for the guard as for any script. The panel forwards its query.
  svc().set_page("/app/quillet", script_page("location.replace('/' + location.search);"));
  // The sandbox directive allows scripts but not the same origin, so the guard still runs while
  // storage access fails. The page reports the name of the exception to confirm this.
  svc().set_reply("GET", "/",
                  Reply::html(report_page("home",
                                          "(function () { try { sessionStorage.getItem('x'); "
                                          "return 'usable'; } catch (e) { return e.name; } })()"))
                      .with_header("Content-Security-Policy", "sandbox allow-scripts"));
  E2E_ASSIGN_OR_FAIL(shell, start_shell({}));
  const std::string start(kStartTarget);
  const std::string query = "?standalone=1&sv=1.0.0.2";
  // The first launcher load has no kvb and returns with kvb=1, the second returns with kvb=2, and
  // the third finds 2 and stays. That makes three pairs, six loads.
  EXPECT_EQ(settled_loads(svc(), 6),
            (std::vector<std::string>{start, "/" + query, start + "&kvb=1", "/" + query + "&kvb=1",
                                      start + "&kvb=2", "/" + query + "&kvb=2"}))
      << shell.describe();
  auto home = svc().wait_report(label_is("home"), 10s);
  ASSERT_TRUE(home) << home.error();
  // Confirms that storage really threw in the launcher. Had it worked, the loads above would have
  // tested the other way of counting.
  EXPECT_EQ((*home)["extra"], "SecurityError");
}

// The address /home counts as a launcher, so as the top page it would be sent back to the start.
// Only its place inside a frame makes the difference here.
TEST_F(ScopeGuardTest, ALauncherPageInAFrameIsLeftAlone) {
  svc().set_page("/app/quillet", R"(<!doctype html><body><iframe src="/home"></iframe></body>)");
  svc().set_page("/home", report_page("frame", "window.top === window"));
  E2E_ASSIGN_OR_FAIL(shell, start_shell({}));
  auto frame = svc().wait_report(label_is("frame"), 60s);
  ASSERT_TRUE(frame) << frame.error() << "\n" << shell.describe();
  // False means the report came from inside the frame and not from a window that had navigated to
  // /home.
  EXPECT_EQ((*frame)["extra"], false);
  // The start page and the frame load once each. A return, whether of the frame or of the whole
  // window, would request the start address again.
  EXPECT_EQ(settled_loads(svc(), 2),
            (std::vector<std::string>{std::string(kStartTarget), "/home"}));
}

}  // namespace
}  // namespace e2e

// Whole-program tests of the command bridge in the real web view: answers and
// refusal texts as pages see them, the access test by origin, the top-frame
// rule for frames of any origin, and argument errors.
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/e2e_test.h"
#include "tests/e2e/harness/inspector.h"
#include "tests/e2e/harness/pages.h"

namespace e2e {
namespace {

// A page that makes the calls in `calls_js` (an array of [name, args]
// expressions) one after another and reports each outcome as
// {ok: value} or {err: text}, in order, under `label`.
std::string calls_page(std::string_view label, std::string_view calls_js) {
  std::string script = R"js(
(async function () {
  var calls = )js";
  // The text goes in as source, not as a quoted string, so it can be a literal array or a function
  // call that builds one, as the hostile-arguments test passes. It has to be a single expression,
  // because the next piece closes it with a semicolon.
  script += calls_js;
  // The test for the page API sits inside the try, so a page without it still reports, with "no
  // page API" as the outcome of its calls, instead of leaving the test to wait for its timeout.
  // Awaiting inside the loop keeps results[i] the outcome of calls[i].
  script += R"js(;
  var out = [];
  for (var i = 0; i < calls.length; i++) {
    try {
      if (!window.__FW__) throw 'no page API';
      out.push({ok: await window.__FW__.invoke(calls[i][0], calls[i][1])});
    } catch (e) {
      out.push({err: String(e)});
    }
  }
  window.__e2eReport({label: )js";
  script += js_string(label);
  script += R"js(, href: location.href, top: window === window.top, results: out});
})();)js";
  return script_page(script);
}

using BridgeTest = ShellTest;

TEST_F(BridgeTest, PanelPageCallsAreAnsweredWithTheirTexts) {
  // Set before the shell starts, because the shell, given no address, goes to this path by itself.
  svc().set_page("/app/quillet", calls_page("panel", R"js([
    ['kavro_app_ready', {}],
    ['kavro_gate_open', {}],
    ['kavro_gate_show', {}],
    ['tolva_set_options', {}],
    ['tts_Stop', {}],
    ['tts_stop ', {}],
    ['plugin:app|app_hide', {}],
    ['kavro_update_begin', {}],
    ['tts_speak', new Uint8Array([1, 2, 3])],
    ['tts_speak', {text: 'x', rate: 'fast'}],
    ['kavro_update_begin', {filename: 'a\ud83d', total: 'b\udc00\ud83d\ude00\\ud800'}],
    ['kavro_app_ready', undefined]
  ])js"));
  E2E_ASSIGN_OR_FAIL(shell, start_shell({}));
  auto report = svc().wait_report(label_is("panel"), 60s);
  ASSERT_TRUE(report) << report.error() << "\n" << shell.describe();
  // The entries match the calls by position. Names are compared exactly: a capital letter or a
  // trailing blank is enough for the ACL refusal, while tolva_set_options gets past that and is
  // refused as not found. In the call with surrogates the refusal names total, so the lone one in
  // filename did not stop the call; the text quotes its value with escapes, which is why one
  // backslash in the page's string shows as two.
  const nlohmann::json want = {
      ok(nullptr),
      ok(nullptr),
      ok(nullptr),
      err("Command tolva_set_options not found"),
      err("Command tts_Stop not allowed by ACL"),
      err("Command tts_stop  not allowed by ACL"),
      err("Command plugin:app|app_hide not allowed by ACL"),
      err("invalid args `filename` for command `kavro_update_begin`: command kavro_update_begin "
          "missing "
          "required key filename"),
      err("invalid args `text` for command `tts_speak`: command tts_speak expected a value for key "
          "text but "
          "the IPC call used a bytes payload"),
      err("invalid args `rate` for command `tts_speak`: invalid type: string \"fast\", expected "
          "f64"),
      // Lone surrogates arrive as U+FFFD; pairs and escaped backslashes stay.
      err("invalid args `total` for command `kavro_update_begin`: invalid type: string "
          "\"b\xEF\xBF\xBD\xF0\x9F\x98\x80\\\\ud800\", expected u64"),
      ok(nullptr),
  };
  EXPECT_EQ((*report)["results"], want);
}

TEST_F(BridgeTest, HostileArgumentsGetTextsAndTheShellStaysUp) {
  // Every JSON type under every key, a huge text, deep nesting and a large
  // byte body; the last call shows the bridge still answers.
  svc().set_page("/app/quillet", calls_page("hostile", R"js((function () {
    var deep = [];
    for (var i = 0; i < 5000; i++) deep = [deep];
    var values = [null, true, 0, -1, 1e308, 'x', [], {}, [1, 'a'], {a: {b: 1}}];
    var calls = [];
    values.forEach(function (v) {
      calls.push(['kavro_update_begin', {filename: v, total: v}]);
      calls.push(['tts_speak', {text: v, lang: v, rate: v}]);
      calls.push(['kavro_open_app_window', {url: v}]);
    });
    calls.push(['kavro_open_app_window', {url: 'x'.repeat(8 * 1024 * 1024)}]);
    calls.push(['kavro_open_app_window', {url: deep}]);
    calls.push(['kavro_update_chunk', new Uint8Array(4 * 1024 * 1024)]);
    calls.push(['kavro_app_ready', null]);
    calls.push(['kavro_app_ready', 'not an object']);
    calls.push(['kavro_app_ready', {}]);
    return calls;
  })())js"));
  E2E_ASSIGN_OR_FAIL(shell, start_shell({}));
  // Twice the wait of the small tests, since the page sends several megabytes before it reports.
  auto report = svc().wait_report(label_is("hostile"), 120s);
  ASSERT_TRUE(report) << report.error() << "\n" << shell.describe();
  const auto& results = (*report)["results"];
  // Ten values times three commands give indices 0 to 29, and the six single calls take 30 to 35.
  // This is an ASSERT because the lines below index up to 35.
  ASSERT_EQ(results.size(), 36u);
  for (std::size_t i = 0; i < 30; ++i) {
    // Each either passed its argument checks (and reached the command) or
    // was refused with the bridge's argument text.
    const std::string text = results[i].value("err", "");
    // A call that succeeded has no err member and so matches none of the three forms: these thirty
    // calls must all be refused. Index i stands for value i / 3 and command i % 3, so 17 is the
    // address call with 'x'.
    EXPECT_TRUE(text.starts_with("invalid args `") || text.ends_with(" is not yet available") ||
                text == "bad address")
        << i << ": " << text;
  }
  // Eight mebibytes of 'x' are refused for what they say, with the same text a short bad address
  // gets, not for their size.
  EXPECT_EQ(results[30], err("bad address"));
  // The 5000 nested arrays get a text that names neither the command nor the key.
  EXPECT_EQ(results[31], err("the command's arguments nest too deeply"));
  EXPECT_EQ(results[32],
            err("invalid args `data` for command `kavro_update_chunk`: command kavro_update_chunk "
                "expected a value for key data but the IPC call used a bytes payload"));
  // The ready command answers null whether its payload is null, a plain string or an object.
  EXPECT_EQ(results[33], ok(nullptr));
  EXPECT_EQ(results[34], ok(nullptr));
  EXPECT_EQ(results[35], ok(nullptr));
  EXPECT_TRUE(shell.running()) << shell.describe();
}

TEST_F(BridgeTest, ASixtyFourMebibyteArgumentIsAnsweredLikeAnyOther) {
  // No bound on a call's size: the command reads it and answers, and the
  // bridge answers the next call.
  svc().set_page("/app/quillet", calls_page("huge", R"js([
    ['kavro_open_app_window', {url: 'x'.repeat(64 * 1024 * 1024)}],
    ['tts_speak', {text: 'y'.repeat(64 * 1024 * 1024), rate: 'fast'}],
    ['kavro_app_ready', {}]
  ])js"));
  E2E_ASSIGN_OR_FAIL(shell, start_shell({}));
  auto report = svc().wait_report(label_is("huge"), 120s);
  ASSERT_TRUE(report) << report.error() << "\n" << shell.describe();
  // The 64 MiB text is a valid string, so the second refusal is about rate and quotes just that
  // short value.
  EXPECT_EQ((*report)["results"],
            nlohmann::json({err("bad address"),
                            err("invalid args `rate` for command `tts_speak`: invalid type: string "
                                "\"fast\", expected f64"),
                            ok(nullptr)}));
  EXPECT_TRUE(shell.running()) << shell.describe();
}

TEST_F(BridgeTest, PagesOfOtherHostsAreNotTheOwnPage) {
  // The panel sends the window on to another host of the service domain,
  // then to a foreign host.
  svc().set_page("/app/quillet", R"(<!doctype html><script>
    location.replace('https://a.b.kavro.io/sub');</script>)");
  // Pages are set by path alone, so the host in the address does not matter here. The script is
  // written out rather than made by calls_page because it must move on afterwards, and it awaits
  // its report first so that the navigation cannot cut it off.
  svc().set_page("/sub", std::string(R"(<!doctype html><html><head><script>)") +
                             std::string(report_function_js()) +
                             R"js(
    (async function () {
      var out = [];
      for (const name of ['kavro_app_ready', 'kavro_gate_show']) {
        try { out.push({ok: await __FW__.invoke(name, {})}); } catch (e) { out.push({err: String(e)}); }
      }
      await window.__e2eReport({label: 'sub', results: out});
      location.replace('https://other.example/foreign');
    })();
    </script></head></html>)js");
  svc().set_page("/foreign",
                 calls_page("foreign", "[['kavro_app_ready', {}], ['tts_available', {}]]"));
  E2E_ASSIGN_OR_FAIL(shell, start_shell({}));
  auto sub = svc().wait_report(label_is("sub"), 60s);
  ASSERT_TRUE(sub) << sub.error() << "\n" << shell.describe();
  // On another host of the service domain the calls reach the commands, which refuse in their own
  // words; on the foreign host below, the ACL refuses before that.
  EXPECT_EQ((*sub)["results"], nlohmann::json({err("ready: not the application's own page"),
                                               err("gate: not the application's own page")}));
  auto foreign = svc().wait_report(label_is("foreign"), 60s);
  ASSERT_TRUE(foreign) << foreign.error();
  EXPECT_EQ((*foreign)["results"],
            nlohmann::json({err("Command kavro_app_ready not allowed by ACL"),
                            err("Command tts_available not allowed by ACL")}));
}

TEST_F(BridgeTest, FramesOtherThanTheTopFrameCannotCall) {
  const std::string refused = "commands are answered only for the top frame of a web view";
  // One frame from a foreign host, one from the service host itself.
  svc().set_page("/app/quillet", R"(<!doctype html><body>
    <iframe src="https://other.example/frame"></iframe>
    <iframe src="https://app.kavro.io/frame"></iframe></body>)");
  // Both frames load this one page, from different hosts.
  svc().set_page("/frame",
                 calls_page("frame", "[['kavro_app_ready', {}], ['tolva_set_options', {}]]"));
  E2E_ASSIGN_OR_FAIL(shell, start_shell({}));
  // Gathers all the frame reports, since the test needs one from both frames and they may come in
  // either order.
  auto frame_reports = [&] {
    std::vector<nlohmann::json> found;
    for (const auto& r : svc().reports()) {
      if (r.body.value("label", "") == "frame") found.push_back(r.body);
    }
    return found;
  };
  Deadline deadline(60s);
  while (frame_reports().size() < 2 && !deadline.expired()) std::this_thread::sleep_for(50ms);
  auto reports = frame_reports();
  // The loop above also ends when its deadline passes, so the count is checked here; a third
  // report would fail it too.
  ASSERT_EQ(reports.size(), 2u) << shell.describe();
  for (const auto& r : reports) {
    SCOPED_TRACE(r.dump());
    EXPECT_EQ(r["top"], false);
    // The top-frame rule comes before the other tests: the foreign frame gets no ACL text, and
    // tolva_set_options is not reported as not found.
    EXPECT_EQ(r["results"], nlohmann::json({err(refused), err(refused)}));
  }
}

TEST_F(BridgeTest, TheEmbeddedPageIsNotTheOwnPage) {
  Inspector inspector(next_inspector_port());
  ShellOptions options;
  // Changes the options, so it has to come before the shell is started with them.
  inspector.enable(options);
  E2E_ASSIGN_OR_FAIL(shell, start_shell({"HTTPS://app.kavro.io/app/quillet"}, options));
  // The inspector does not wait for promises: the page keeps the outcome.
  auto started = inspector.eval_in_page("index.html", R"js((function () {
      window.__seen = [];
      var calls = ['kavro_app_ready', 'kavro_gate_open', 'tolva_devtools'];
      calls.reduce(function (p, name) {
        return p.then(function () { return __FW__.invoke(name, {}); })
                .then(function (v) { __seen.push({ok: v}); }, function (e) { __seen.push({err: String(e)}); });
      }, Promise.resolve());
      return true;
    })())js",
                                        60s);
  // Success here means just that the script ran. Its calls go on in a promise chain that records a
  // refusal and continues, so the outcomes keep the order of the names.
  ASSERT_TRUE(started) << started.error() << "\n" << shell.describe();
  nlohmann::json seen;
  Deadline deadline(20s);
  while (!deadline.expired()) {
    auto got = inspector.eval_in_page("index.html", "JSON.stringify(window.__seen)", 5s);
    ASSERT_TRUE(got) << got.error();
    // The page hands over JSON text, so the result is a string that needs parsing again.
    seen = nlohmann::json::parse(got->get<std::string>());
    if (seen.size() == 3) break;
    std::this_thread::sleep_for(50ms);
  }
  // If the deadline passed with fewer than three outcomes, this comparison fails and shows those
  // that came.
  EXPECT_EQ(seen, nlohmann::json({err("ready: not the application's own page"),
                                  err("gate: not the application's own page"),
                                  err("Command tolva_devtools not found")}));
}

}  // namespace
}  // namespace e2e

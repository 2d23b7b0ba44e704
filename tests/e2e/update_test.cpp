// Whole-program tests of the self-update commands in the shell's real web
// view: a page streams an installer in base64 chunks into the update
// directory of the shell's own TMPDIR, the install starts it (an AppImage
// itself, an ".exe" with its silent-update arguments, a ".deb" through a
// recording "xdg-open") and the shell then exits with status 0; every error
// text as the page sees it, a downloaded file without an interpreter line
// that is not handed to a shell; and the progress event, member order
// included, reaching a page that listens for it.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/e2e_test.h"
#include "tests/e2e/harness/pages.h"
#include "tests/e2e/harness/recorder.h"

namespace e2e {
namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;

// A page that listens for the progress event, then makes the calls of
// `steps_js` (an array of [name, args] or [name, args, 'retry']) one after
// another and reports, under `label`, each outcome as {ok: value} or
// {err: text}, and the payloads of the progress events it got (as objects
// and as the page's JSON text of each). A 'retry'
// step reports its first failure at once under label + '-refused' and is
// repeated until it succeeds. The update chunks' `data` may be given as
// {text: T, wrap: true}: the page encodes T with its own base64 encoder,
// with a line break every 76 characters when `wrap` is set.
std::string update_page(std::string_view label, std::string_view steps_js,
                        int wait_for_events = 0) {
  std::string script = "var label = " + js_string(label) + ";\nvar steps = ";
  script += steps_js;
  script += ";\nvar wantEvents = " + std::to_string(wait_for_events) + ";\n";
  script += R"js(
function sleep(ms) { return new Promise(function (done) { setTimeout(done, ms); }); }
function encoded(args) {
  if (!args || typeof args.data !== 'object' || args.data === null) return args;
  var data = btoa(args.data.text);
  if (args.data.wrap) data = data.replace(/(.{76})/g, '$1\r\n');
  return {data: data};
}
(async function () {
  var events = [];
  var eventTexts = [];
  var listenError = null;
  try {
    await window.__FW__.event.listen('kavro://update-progress', function (e) {
      events.push(e.payload);
      eventTexts.push(JSON.stringify(e.payload));
    });
  } catch (e) {
    listenError = String(e);
  }
  var out = [];
  for (var i = 0; i < steps.length; i++) {
    var step = steps[i];
    var reported = false;
    for (;;) {
      try {
        out.push({ok: await window.__FW__.invoke(step[0], encoded(step[1]))});
        break;
      } catch (e) {
        if (step[2] !== 'retry') {
          out.push({err: String(e)});
          break;
        }
        if (!reported) window.__e2eReport({label: label + '-refused', err: String(e)});
        reported = true;
        await sleep(200);
      }
    }
  }
  for (var t = 0; t < 50 && events.length < wantEvents; t++) await sleep(100);
  window.__e2eReport({label: label, results: out, events: events, eventTexts: eventTexts,
                      listenError: listenError});
})();)js";
  return script_page(script);
}

std::string contents(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class UpdateTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    if (IsSkipped()) return;
    // Each shell run gets a temporary directory of its own.
    ASSERT_NO_FATAL_FAILURE(give_own_tmpdir(options_, "update-tmp"));
  }

  fs::path update_dir() const { return tmp_ / "kavro-update"; }

  // After an install the shell quits, and with status 0.
  static void expect_quits_with_zero(ShellProcess& shell) {
    auto status = shell.wait_exit(20s);
    ASSERT_TRUE(status) << "the shell did not quit after the install\n" << shell.describe();
    EXPECT_TRUE(status->ok()) << status->describe() << "\n" << shell.describe();
  }

  ShellOptions options_;
};

TEST_F(UpdateTest, AnAppImageArrivesInChunksRunsAndTheShellExitsWithZero) {
  // The "installer" records that it ran and with how many arguments.
  const fs::path ran = tmp_ / "installer-ran";
  const std::string installer = "#!/bin/sh\necho \"ran $#\" >" + ran.string() + "\n";
  const std::string half_a = installer.substr(0, installer.size() / 2);
  const std::string half_b = installer.substr(installer.size() / 2);
  svc().set_page(
      "/app/quillet",
      update_page("appimage", "[['kavro_update_begin', {filename: " +
                                  js_string("../../bin/Kavro Setup (2).AppImage") +
                                  ", total: " + std::to_string(installer.size()) +
                                  "}], ['kavro_update_chunk', {data: {text: " + js_string(half_a) +
                                  ", wrap: true}}], ['kavro_update_chunk', {data: "
                                  "''}], ['kavro_update_chunk', {data: {text: " +
                                  js_string(half_b) + "}}], ['kavro_update_install', {}]]"));
  E2E_ASSIGN_OR_FAIL(shell, start_shell({}, options_));
  auto report = svc().wait_report(label_is("appimage"), 60s);
  ASSERT_TRUE(report) << report.error() << "\n" << shell.describe();
  // The shell waits a moment before it quits, so the answer gets through.
  EXPECT_TRUE(shell.running());

  const std::string path = (update_dir() / "KavroSetup2.AppImage").string();
  EXPECT_EQ((*report)["results"],
            json({ok(path), ok(half_a.size()), ok(half_a.size()), ok(installer.size()), ok(path)}));
  ASSERT_NO_FATAL_FAILURE(expect_quits_with_zero(shell));
  EXPECT_EQ(contents(path), installer);
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms(0755));
  ASSERT_TRUE(poll_until(10s, [&] { return fs::exists(ran); }));
  EXPECT_TRUE(poll_until(5s, [&] { return contents(ran) == "ran 0\n"; })) << contents(ran);
}

TEST_F(UpdateTest, AnExeIsStartedWithTheSilentUpdateArguments) {
  // An ".exe" is not made executable; this one is, as a file left from an
  // earlier download that the begin empties but keeps.
  fs::create_directory(update_dir());
  const std::string path = (update_dir() / "Setup.exe").string();
  std::ofstream(path) << "old";
  fs::permissions(path, fs::perms(0755));
  const fs::path ran = tmp_ / "installer-args";
  const std::string installer = "#!/bin/sh\necho \"$#:$*\" >" + ran.string() + "\n";
  svc().set_page(
      "/app/quillet",
      update_page("exe", "[['kavro_update_begin', {filename: 'Setup.exe', total: " +
                             std::to_string(installer.size()) +
                             "}], ['kavro_update_chunk', {data: {text: " + js_string(installer) +
                             "}}], ['kavro_update_install', {}]]"));
  E2E_ASSIGN_OR_FAIL(shell, start_shell({}, options_));
  auto report = svc().wait_report(label_is("exe"), 60s);
  ASSERT_TRUE(report) << report.error() << "\n" << shell.describe();
  EXPECT_EQ((*report)["results"], json({ok(path), ok(installer.size()), ok(path)}));
  ASSERT_NO_FATAL_FAILURE(expect_quits_with_zero(shell));
  ASSERT_TRUE(poll_until(10s, [&] { return contents(ran) == "3:/S /UPDATE /R\n"; }))
      << contents(ran);
}

TEST_F(UpdateTest, ADebGoesToTheDesktopOpenerOnEveryInstall) {
  E2E_ASSIGN_OR_FAIL(rec, Recorder::create(scratch_dir()));
  ASSERT_TRUE(rec.add("xdg-open"));
  options_.put_first_on_path(rec.dir());
  const std::string package = std::string("!<arch>\n") + std::string(300, 'x') + "\n";
  svc().set_page("/app/quillet", update_page("deb",
                                             "[['kavro_update_begin', {filename: "
                                             "'kavro_1.0.0_amd64.deb', total: null}], "
                                             "['kavro_update_chunk', {data: {text: " +
                                                 js_string(package) +
                                                 ", wrap: true}}], "
                                                 "['kavro_update_install', {}], "
                                                 "['kavro_update_install', {}]]"));
  E2E_ASSIGN_OR_FAIL(shell, start_shell({}, options_));
  auto report = svc().wait_report(label_is("deb"), 60s);
  ASSERT_TRUE(report) << report.error() << "\n" << shell.describe();

  const std::string path = (update_dir() / "kavro_1.0.0_amd64.deb").string();
  EXPECT_EQ((*report)["results"], json({ok(path), ok(package.size()), ok(path), ok(path)}));
  auto calls = rec.wait_calls("xdg-open", 2, 10s);
  ASSERT_TRUE(calls) << calls.error() << "\n" << shell.describe();
  EXPECT_EQ(*calls, (std::vector<std::vector<std::string>>{{path}, {path}}));
  ASSERT_NO_FATAL_FAILURE(expect_quits_with_zero(shell));
  EXPECT_EQ(contents(path), package);
}

TEST_F(UpdateTest, EveryFailureReachesThePageAndTheShellStays) {
  // A download without an interpreter line is started as it is: nothing
  // hands it to a shell to read as commands.
  const fs::path touched = tmp_ / "shell-ran";
  const std::string commands = "touch " + touched.string() + "\n";
  // Someone else's link in place of the update directory: refused, and the
  // file it leads to is left alone, until the link is gone.
  const fs::path elsewhere = tmp_ / "elsewhere";
  fs::create_directory(elsewhere);
  std::ofstream(elsewhere / "Kavro.deb") << "keep";
  fs::create_directory_symlink(elsewhere, update_dir());

  std::string steps = R"js([
    ['kavro_update_begin', {}],
    ['kavro_update_chunk', {}],
    ['kavro_update_begin', {filename: 'x.deb', total: 1.5}],
    ['kavro_update_chunk', {data: 'QUJD'}],
    ['kavro_update_install', {}],
    ['kavro_update_begin', {filename: 'kavro.tar.gz'}],
    ['kavro_update_begin', {filename: 'downloads/'}],
    ['kavro_update_begin', {filename: 'x.deb', total: -1}],
    ['kavro_update_begin', {filename: 'Kavro.deb', total: 3}, 'retry'],
    ['kavro_update_install', {}],
    ['kavro_update_chunk', {data: 'QU!'}],
    ['kavro_update_chunk', {data: 'QQ'}],
    ['kavro_update_install', {}],
    ['kavro_update_begin', {filename: 'Setup.exe'}],
    ['kavro_update_chunk', {data: 'TVqQ'}],
    ['kavro_update_install', {}],
    ['kavro_update_begin', {filename: 'plain.AppImage'}],
    ['kavro_update_chunk', {data: {text: COMMANDS}}],
    ['kavro_update_install', {}]
  ])js";
  steps.replace(steps.find("COMMANDS"), 8, js_string(commands));
  svc().set_page("/app/quillet", update_page("errors", steps));
  E2E_ASSIGN_OR_FAIL(shell, start_shell({}, options_));
  auto refused = svc().wait_report(label_is("errors-refused"), 60s);
  ASSERT_TRUE(refused) << refused.error() << "\n" << shell.describe();
  EXPECT_EQ((*refused)["err"], "Not a directory");
  EXPECT_EQ(contents(elsewhere / "Kavro.deb"), "keep");
  fs::remove(update_dir());

  auto report = svc().wait_report(label_is("errors"), 30s);
  ASSERT_TRUE(report) << report.error() << "\n" << shell.describe();
  const std::string deb = (update_dir() / "Kavro.deb").string();
  const std::string exe = (update_dir() / "Setup.exe").string();
  const json want = {
      err("invalid args `filename` for command `kavro_update_begin`: command "
          "kavro_update_begin missing required key filename"),
      err("invalid args `data` for command `kavro_update_chunk`: command kavro_update_chunk "
          "missing required key data"),
      err("invalid args `total` for command `kavro_update_begin`: invalid type: floating point "
          "`1.5`, expected u64"),
      err("no download in progress"),
      err("no download in progress"),
      err("unsupported installer kind"),
      err("bad installer name"),
      err("invalid args `total` for command `kavro_update_begin`: invalid type: integer `-1`, "
          "expected u64"),
      ok(deb),
      err("incomplete download"),
      err("bad base64"),
      ok(1),
      err("size mismatch"),
      ok(exe),
      ok(3),
      // The download is written without execute permission, and an
      // ".exe" is started as it is.
      err("Failed to start installer: Permission denied"),
      ok((update_dir() / "plain.AppImage").string()),
      ok(commands.size()),
      err("Failed to start installer: Exec format error"),
  };
  EXPECT_EQ((*report)["results"], want);
  EXPECT_EQ(contents(elsewhere / "Kavro.deb"), "keep");
  EXPECT_EQ(contents(deb), "A");
  EXPECT_FALSE(fs::exists(touched));
  // No install succeeded: nothing ends the shell.
  EXPECT_FALSE(shell.wait_exit(3s)) << shell.describe();
}

TEST_F(UpdateTest, LargeChunksAreWrittenAndBadOnesAmongThemWriteNothing) {
  // Chunks of the size an update streams (1.4 MB of base64), one with a
  // character outside the alphabet in its middle and one ending in a lone
  // surrogate (which arrives as U+FFFD): those two write nothing, and the
  // chunks around them are counted on.
  svc().set_page("/app/quillet", update_page("large", R"js([
    ['kavro_update_begin', {filename: 'large.deb'}],
    ['kavro_update_chunk', {data: 'QUJD'.repeat(350000)}],
    ['kavro_update_chunk', {data: 'QUJD'.repeat(200000) + '!' + 'QUJD'.repeat(200000)}],
    ['kavro_update_chunk', {data: 'QUJD'.repeat(350000) + '\ud800'}],
    ['kavro_update_chunk', {data: 'QUJD'.repeat(10)}]
  ])js"));
  E2E_ASSIGN_OR_FAIL(shell, start_shell({}, options_));
  auto report = svc().wait_report(label_is("large"), 60s);
  ASSERT_TRUE(report) << report.error() << "\n" << shell.describe();
  const std::string path = (update_dir() / "large.deb").string();
  EXPECT_EQ((*report)["results"],
            json({ok(path), ok(1050000), err("bad base64"), err("bad base64"), ok(1050030)}));
  std::string want;
  for (int i = 0; i < 350010; ++i) want += "ABC";
  EXPECT_TRUE(contents(path) == want) << "the file holds " << contents(path).size() << " bytes";
  EXPECT_TRUE(shell.running()) << shell.describe();
}

TEST_F(UpdateTest, ProgressReachesAListeningPage) {
  const std::string kib(1024, 'k');
  const std::string chunk = "['kavro_update_chunk', {data: {text: " + js_string(kib) + "}}]";
  std::string steps = "[['kavro_update_begin', {filename: 'k.deb', total: 4096}]";
  for (int i = 0; i < 5; ++i) steps += ", " + chunk;
  steps += ", ['kavro_update_begin', {filename: 'k.deb'}], " + chunk + "]";
  svc().set_page("/app/quillet", update_page("progress", steps, 6));
  E2E_ASSIGN_OR_FAIL(shell, start_shell({}, options_));
  auto report = svc().wait_report(label_is("progress"), 60s);
  ASSERT_TRUE(report) << report.error() << "\n" << shell.describe();
  EXPECT_EQ((*report)["listenError"], nullptr);
  auto progress = [](int received, int total, int percent) {
    return json{{"received", received}, {"total", total}, {"percent", percent}};
  };
  EXPECT_EQ((*report)["events"],
            json({progress(1024, 4096, 25), progress(2048, 4096, 50), progress(3072, 4096, 75),
                  progress(4096, 4096, 100), progress(5120, 4096, 100), progress(1024, 0, -1)}));
  // The members arrive in the order received, total, percent.
  EXPECT_EQ((*report)["eventTexts"][0], R"({"received":1024,"total":4096,"percent":25})");
  EXPECT_EQ((*report)["eventTexts"][5], R"({"received":1024,"total":0,"percent":-1})");
}

}  // namespace
}  // namespace e2e

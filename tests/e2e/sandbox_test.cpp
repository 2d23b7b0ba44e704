// Self-test of the whole-program test sandbox: nothing but loopback, the test
// host names on 127.0.0.1, the test CA trusted by libcurl (OpenSSL) and by
// WebKit's network process (GnuTLS) alike, a working Secret Service, and the
// X queries the shell tests rely on, shown with the bare web-view window.
#include <netdb.h>
#include <sys/socket.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "tests/e2e/e2e_test.h"
#include "tests/e2e/harness/inspector.h"
#include "tests/e2e/harness/pages.h"
#include "tests/e2e/harness/proc.h"
#include "tests/e2e/harness/recorder.h"
#include "tests/e2e/harness/x11.h"

namespace e2e {
namespace {

// Checks the test environment by running real programs in it: curl, secret-tool, small shell
// scripts and the bare web view. Most tests prepare a page or reply on the fake service, start a
// program, and then compare its output and exit status with the requests or page reports that the
// service received. Page reports also set the pace, since tests wait for one before they close a
// window, list child processes or evaluate script. Tests built around curl or secret-tool are
// skipped when the tool is not installed. The host names to resolve come from an environment
// variable, and an unset one gives an empty list.
std::vector<std::string> sandbox_hosts() {
  std::vector<std::string> hosts;
  std::istringstream in(std::getenv("KAVRO_E2E_HOSTS") ? std::getenv("KAVRO_E2E_HOSTS") : "");
  for (std::string h; in >> h;) hosts.push_back(h);
  return hosts;
}

using SandboxTest = E2eTest;

TEST_F(SandboxTest, OnlyLoopbackAndTestHostsOnLoopback) {
  // /proc/net is this network namespace's (/sys/class/net is the host's).
  std::set<std::string> links;
  std::ifstream dev("/proc/net/dev");
  for (std::string line; std::getline(dev, line);) {
    // The two heading lines of this table contain no colon and are skipped. An interface line
    // looks like "    lo: 123 ...", and reading the name through a stream drops the leading
    // spaces.
    auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::istringstream name(line.substr(0, colon));
    std::string n;
    name >> n;
    links.insert(n);
  }
  // Comparing the whole set fails for any extra interface and for a missing loopback alike.
  EXPECT_EQ(links, std::set<std::string>{"lo"});

  const auto hosts = sandbox_hosts();
  // With an empty list the loops below would check nothing and the test would pass.
  ASSERT_FALSE(hosts.empty());
  // IPv4-only look-ups are the ones glibc answers without /etc/hosts when
  // 127.0.0.1 is the only IPv4 address.
  for (int family : {AF_INET, AF_UNSPEC}) {
    for (const auto& host : hosts) {
      addrinfo hints{};
      hints.ai_family = family;
      hints.ai_socktype = SOCK_STREAM;
      addrinfo* found = nullptr;
      ASSERT_EQ(getaddrinfo(host.c_str(), "443", &hints, &found), 0) << host;
      std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> guard(found, freeaddrinfo);
      char text[NI_MAXHOST] = {};
      // Only the first address found is checked, since that is the one clients normally try first.
      // NI_NUMERICHOST gives the address as text instead of looking up a name for it.
      getnameinfo(found->ai_addr, found->ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST);
      EXPECT_STREQ(text, "127.0.0.1") << host << " family " << family;
    }
  }
}

TEST_F(SandboxTest, CurlTrustsTheTestCa) {
  auto curl = find_program("curl");
  if (!curl) GTEST_SKIP() << "curl is not installed";
  struct Case {
    std::string url, host;
    int port;
  };
  // The expected host is the Host header as curl sends it, which carries the port only when it is
  // not the default for https: none for 443, but ":8443" in the second case.
  const Case cases[] = {
      {"https://app.kavro.io/", "app.kavro.io", 443},
      {"https://app.kavro.io:8443/", "app.kavro.io:8443", 8443},
      {"https://a.b.kavro.io/", "a.b.kavro.io", 443},
      {"https://other.example/", "other.example", 443},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    // Each round asks for the same path, so a request left from the round before could satisfy the
    // wait below.
    svc().reset();
    // curl verifies the certificate by default, so a plain success already shows that the CA is
    // trusted. Its own limit of 10 s lies below the 20 s for the run, which lets curl explain a
    // timeout on stderr.
    E2E_ASSIGN_OR_FAIL(r,
                       run_program(ShellOptions(*curl, {"-sS", "--max-time", "10", c.url}), 20s));
    EXPECT_TRUE(r.status.ok()) << r.status.describe() << "\n" << r.err;
    EXPECT_NE(r.out.find("Test page home"), std::string::npos) << r.out;
    auto seen = svc().wait_request([](const Request& q) { return q.path == "/"; }, 1s);
    ASSERT_TRUE(seen) << seen.error();
    EXPECT_EQ(seen->host, c.host);
    EXPECT_EQ(seen->port, c.port);
  }
}

TEST_F(SandboxTest, ScriptedRepliesAndRequestLog) {
  auto curl = find_program("curl");
  if (!curl) GTEST_SKIP() << "curl is not installed";
  svc().set_reply("POST", "/api/*", 201, R"({"ok":true})", "application/json");
  // This path also matches the wildcard route above. The 202 expected further down shows that the
  // exact route is the one that answers.
  svc().set_reply("POST", "/api/slow", Reply::text(202, "late").with_delay(300ms));
  E2E_ASSIGN_OR_FAIL(
      r, run_program(
             ShellOptions(*curl, {"-sS", "--max-time", "10", "-H", "X-Probe: 1", "-d", "a=b", "-w",
                                  " %{http_code}", "https://app.kavro.io/api/thing?q=1"}),
             20s));
  // The -w format adds a space and the status code after the body, so one comparison covers both.
  EXPECT_EQ(r.out, R"({"ok":true} 201)");
  auto seen = svc().wait_request([](const Request& q) { return q.path == "/api/thing"; }, 1s);
  ASSERT_TRUE(seen) << seen.error();
  EXPECT_EQ(seen->method, "POST");
  EXPECT_EQ(seen->target, "/api/thing?q=1");
  EXPECT_EQ(seen->body, "a=b");
  // The header was sent as X-Probe, so this also checks that the look-up ignores case.
  EXPECT_EQ(seen->header("x-probe"), "1");

  // Taken before curl starts, so the measured time includes its start-up. Only the lower bound is
  // checked, which a slow machine cannot break.
  const auto before = std::chrono::steady_clock::now();
  E2E_ASSIGN_OR_FAIL(
      slow, run_program(ShellOptions(*curl, {"-sS", "--max-time", "10", "-d", "", "-w",
                                             " %{http_code}", "https://app.kavro.io/api/slow"}),
                        20s));
  EXPECT_EQ(slow.out, "late 202");
  EXPECT_GE(std::chrono::steady_clock::now() - before, 300ms);

  // Without -d curl sends a GET, to a path that has only a POST route. curl still exits with 0 on
  // a 404, so the printed code is what tells.
  E2E_ASSIGN_OR_FAIL(
      missing, run_program(ShellOptions(*curl, {"-sS", "--max-time", "10", "-o", "/dev/null", "-w",
                                                "%{http_code}", "https://app.kavro.io/api/thing"}),
                           20s));
  EXPECT_EQ(missing.out, "404") << "a POST route answers no GET";
}

TEST_F(SandboxTest, ACertificateOutsideTheTestCaIsRefused) {
  const char* cert = std::getenv("KAVRO_E2E_UNTRUSTED_CERT");
  const char* key = std::getenv("KAVRO_E2E_UNTRUSTED_KEY");
  ASSERT_TRUE(cert && key);
  // A second service with its own certificate and port; its reports are separate from those of
  // svc().
  auto untrusted = FakeService::start(FakeService::Options(cert, key, {9443}));
  ASSERT_TRUE(untrusted) << untrusted.error();

  // A missing curl skips only this half, and the web view is still tested.
  if (auto curl = find_program("curl")) {
    E2E_ASSIGN_OR_FAIL(
        r,
        run_program(ShellOptions(*curl, {"-sS", "--max-time", "10", "https://app.kavro.io:9443/"}),
                    20s));
    // Exit code 60 is curl's own for a peer certificate it cannot verify, so a refused connection
    // or a timeout does not pass for a refusal of the certificate.
    EXPECT_EQ(r.status.code, 60) << "curl: " << r.status.describe() << "\n" << r.err;
  }
  E2E_ASSIGN_OR_FAIL(
      r, run_program(ShellOptions(bare_view_binary(),
                                  {"--exit-after-report", "https://app.kavro.io:9443/"}),
                     60s));
  EXPECT_EQ(r.status.code, 3) << "bare_view: " << r.status.describe() << "\n" << r.err;
  // The message is checked along with the exit code, to tie the failure to TLS and not to some
  // other reason for ending.
  EXPECT_NE(r.err.find("TLS errors"), std::string::npos) << r.err;
  EXPECT_TRUE((*untrusted)->reports().empty());
}

TEST_F(SandboxTest, SecretServiceStoresAndFindsASecret) {
  auto tool = find_program("secret-tool");
  if (!tool) GTEST_SKIP() << "secret-tool is not installed (Debian: libsecret-tools)";
  // The tool reads the secret from standard input, hence the shell and its pipe. The argument
  // after the script becomes $0, which passes the tool's path without quoting it into the script.
  // printf adds no line break, so the look-up can be compared exactly.
  auto store =
      ShellProcess::start(ShellOptions("/bin/sh", {"-c",
                                                   "printf s3cret | \"$0\" store --label=e2e "
                                                   "kavro-e2e probe",
                                                   tool->string()}));
  ASSERT_TRUE(store) << store.error();
  auto stored = store->wait_exit(20s);
  ASSERT_TRUE(stored && stored->ok()) << store->describe();
  // A separate process does the look-up, so the value must have been kept by the service and not
  // just by the program that stored it.
  E2E_ASSIGN_OR_FAIL(found,
                     run_program(ShellOptions(*tool, {"lookup", "kavro-e2e", "probe"}), 20s));
  EXPECT_TRUE(found.status.ok()) << found.err;
  EXPECT_EQ(found.out, "s3cret");
}

TEST_F(SandboxTest, RecordersStandInForStartedPrograms) {
  E2E_ASSIGN_OR_FAIL(rec, Recorder::create(scratch_dir()));
  ASSERT_TRUE(rec.add("xdg-open"));
  ASSERT_TRUE(rec.add("spd-say", 3));
  // Arguments as they were, spaces, empty ones and line breaks included; the
  // real `which` finds the stand-in first on PATH.
  E2E_ASSIGN_OR_FAIL(
      r, run_program(ShellOptions("/bin/sh", {"-c",
                                              "xdg-open 'a b' '' \"$(printf 'c\\nd')\"; xdg-open; "
                                              "spd-say -w hi; echo $?; which xdg-open"})
                         .put_first_on_path(rec.dir()),
                     20s));
  EXPECT_EQ(r.out, "3\n" + (rec.dir() / "xdg-open").string() + "\n") << r.err;
  auto opened = rec.wait_calls("xdg-open", 2, 1s);
  ASSERT_TRUE(opened) << opened.error();
  // The first call has three arguments, the empty one included, and the last contains a real line
  // break because the shell's printf expands \n. The second call had none and is recorded as an
  // empty list, not left out.
  EXPECT_EQ(*opened, (std::vector<std::vector<std::string>>{{"a b", "", "c\nd"}, {}}));
  EXPECT_EQ(rec.calls("spd-say"), (std::vector<std::vector<std::string>>{{"-w", "hi"}}));
  EXPECT_TRUE(rec.calls("never-called").empty());
  // Only two calls were made, so waiting for a third has to fail once the 100 ms are over.
  EXPECT_FALSE(rec.wait_calls("xdg-open", 3, 100ms));
}

using BareViewTest = E2eTest;

TEST_F(BareViewTest, WebKitTrustsTheTestCaAndThePageReports) {
  svc().set_page("/bare/start", report_page("bare", "navigator.userAgent"));
  E2E_ASSIGN_OR_FAIL(view, ShellProcess::start(ShellOptions(
                               bare_view_binary(),
                               {"--exit-after-report", "https://app.kavro.io/bare/start?n=1"})));
  auto report = svc().wait_report([](const auto& j) { return j["label"] == "bare"; }, 60s);
  ASSERT_TRUE(report) << report.error() << "\n" << view.describe();
  EXPECT_EQ((*report)["href"], "https://app.kavro.io/bare/start?n=1");
  EXPECT_EQ((*report)["panel_url_type"], "undefined") << "bare_view injects nothing";
  EXPECT_NE((*report)["extra"].get<std::string>().find("AppleWebKit"), std::string::npos);
  // Nothing closes the window here; the option given at the start makes the program end by itself
  // once the page has reported.
  auto status = view.wait_exit(20s);
  ASSERT_TRUE(status) << "bare_view did not exit after the report\n" << view.describe();
  EXPECT_TRUE(status->ok()) << view.describe();
}

// What the shell's window tests read, shown on a window whose set-up is known.
// With no window manager, GTK writes _NET_WM_STATE itself before mapping a
// window that was maximized first, and the geometry stays the default size.
TEST_F(BareViewTest, TheWindowAsTheXServerSeesIt) {
  // One connection serves both rounds, so windows of the first program must be told apart from
  // those of the second by pid.
  E2E_ASSIGN_OR_FAIL(x, X11::open());
  for (bool maximized : {false, true}) {
    SCOPED_TRACE(maximized ? "maximized" : "not maximized");
    svc().reset();
    std::vector<std::string> args{"https://app.kavro.io/"};
    if (maximized) args.insert(args.begin(), "--maximized");
    E2E_ASSIGN_OR_FAIL(view, ShellProcess::start(ShellOptions(bare_view_binary(), args)));
    auto window = x.wait_top_level(view.pid(), 30s);
    ASSERT_TRUE(window) << window.error() << "\n" << view.describe();
    EXPECT_EQ(window->title, "bare_view");
    EXPECT_EQ(window->wm_class, "bare_view.Bare_view");
    EXPECT_EQ(window->width, 1280);
    EXPECT_EQ(window->height, 800);
    EXPECT_EQ(window->maximized(), maximized) << window->describe();
    // Maximized means exactly two states, vertical and horizontal; any further state, such as
    // fullscreen, fails the check.
    EXPECT_EQ(window->net_wm_state.size(), maximized ? 2u : 0u) << window->describe();
    // GTK always sends a minimum size; the bare window's is far below the
    // shell's 480x360.
    ASSERT_TRUE(window->min_size) << window->describe();
    EXPECT_LT(window->min_size->first, 480);
    EXPECT_LT(window->min_size->second, 360);
    EXPECT_TRUE(window->icon_sizes.empty()) << window->describe();
    EXPECT_EQ(x.top_levels_of(view.pid()).size(), 1u) << "the client leader is not one";
    // Waits for the page to load, so the close request below meets a program that is fully up.
    ASSERT_TRUE(svc().wait_report([](const auto& j) { return j["label"] == "home"; }, 60s));

    // A close request as a window manager sends it ends the program.
    ASSERT_TRUE(x.request_close(window->id));
    auto status = view.wait_exit(20s);
    ASSERT_TRUE(status) << "bare_view ignored the close request\n" << view.describe();
    EXPECT_TRUE(status->ok());
    // The X server destroys a client's windows when its connection closes, so none may be left
    // after the exit.
    EXPECT_TRUE(x.top_levels_of(view.pid()).empty());
  }
}

TEST_F(BareViewTest, ProcessesItStartsEndWithIt) {
  E2E_ASSIGN_OR_FAIL(
      view, ShellProcess::start(ShellOptions(bare_view_binary(), {"https://app.kavro.io/"})));
  ASSERT_TRUE(svc().wait_report([](const auto& j) { return j["label"] == "home"; }, 60s))
      << view.describe();
  // Collected while the program runs, and after a page report so that WebKit's helpers exist. Once
  // the parent is gone its children get another parent and could no longer be found from its pid.
  const auto children = descendant_pids(view.pid());
  std::string names;
  for (pid_t p : children) names += " " + process_name(p);
  // Linux cuts process names to 15 characters, so WebKitWebProcess and WebKitNetworkProcess appear
  // in this shortened form.
  EXPECT_NE(names.find("WebKitWebProces"), std::string::npos) << names;
  EXPECT_NE(names.find("WebKitNetworkPr"), std::string::npos) << names;

  view.terminate();
  // The helpers may end a little later than the program itself, so their end is polled for. The
  // check holds only when none of the recorded pids is alive.
  EXPECT_TRUE(poll_until(10s,
                         [&] {
                           for (pid_t p : children) {
                             if (process_alive(p)) return false;
                           }
                           return true;
                         }))
      << "left behind:" << names;
}

using InspectorTest = E2eTest;

// The inspector route needs nothing from the program: bare_view turns on no
// developer extras unless told to.
TEST_F(InspectorTest, EvaluatesScriptInAPageOfAnUnmodifiedWebView) {
  for (bool extras : {false, true}) {
    SCOPED_TRACE(extras ? "with developer extras" : "without developer extras");
    svc().reset();
    svc().set_page("/inspect/me", report_page("inspect"));
    Inspector inspector(next_inspector_port());
    std::vector<std::string> args{"https://app.kavro.io/inspect/me?q=1"};
    if (extras) args.insert(args.begin(), "--developer-extras");
    ShellOptions options(bare_view_binary(), args);
    // The inspector has to adapt the start options, so it is created before the program and cannot
    // be added to one already running.
    E2E_ASSIGN_OR_FAIL(view, ShellProcess::start(inspector.enable(options)));
    ASSERT_TRUE(svc().wait_report([](const auto& j) { return j["label"] == "inspect"; }, 60s))
        << view.describe();

    // The page is picked by its path although it was opened with a query, and the object comes
    // back as JSON.
    auto value = inspector.eval_in_page("/inspect/me", "({href: location.href, sum: 1 + 1})", 30s);
    ASSERT_TRUE(value) << value.error() << "\n" << view.describe();
    EXPECT_EQ(*value,
              (nlohmann::json{{"href", "https://app.kavro.io/inspect/me?q=1"}, {"sum", 2}}));
    auto nothing = inspector.eval_in_page("/inspect/me", "undefined", 10s);
    ASSERT_TRUE(nothing) << nothing.error();
    // A script that yields undefined is a success with a null value, distinct from the error that
    // a throwing script gives below.
    EXPECT_TRUE(nothing->is_null());
    auto thrown = inspector.eval_in_page("/inspect/me", "throw new Error('boom')", 10s);
    ASSERT_FALSE(thrown);
    EXPECT_NE(thrown.error().find("boom"), std::string::npos) << thrown.error();
    // No page with this path is ever opened, so the short limit keeps the expected failure quick.
    auto missing = inspector.eval_in_page("/not/open", "1", 1s);
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().find("/inspect/me"), std::string::npos) << "lists what is open";
  }
}

}  // namespace
}  // namespace e2e

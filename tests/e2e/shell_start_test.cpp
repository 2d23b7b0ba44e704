// Whole-program start-up tests of the shell: which address the main window
// opens (the panel, a deep link on the service host, the embedded page), what
// the page gets before its first script (__KV_PANEL_URL, __KV_BOOT_LANG), the
// main window as the X server sees it, the rendering defaults the shell puts
// in its environment, the command-line modes that open no window, and the
// ends of the window application.
#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/e2e_test.h"
#include "tests/e2e/harness/inspector.h"
#include "tests/e2e/harness/pages.h"
#include "tests/e2e/harness/proc.h"
#include "tests/e2e/harness/x11.h"

namespace e2e {
namespace {

constexpr std::string_view kPanel = "https://app.kavro.io/app/quillet?standalone=1&sv=1.0.0.2";
constexpr std::string_view kPanelTarget = "/app/quillet?standalone=1&sv=1.0.0.2";
constexpr std::string_view kTitleEnglish = "Kavro Quillet";
constexpr std::string_view kTitlePersian = "کاورو کوئیلت";

// Sets (or, for a null value, unsets) environment variables.
using EnvCase = std::vector<std::pair<std::string, const char*>>;

ShellOptions with_env(const EnvCase& env) {
  ShellOptions options;
  for (const auto& [name, value] : env) {
    if (value != nullptr) {
      options.set_env(name, value);
    } else {
      options.unset_env(name);
    }
  }
  return options;
}

std::string describe(const EnvCase& env) {
  std::string text;
  for (const auto& [name, value] : env)
    text += name + (value ? "=" + std::string(value) : std::string(" unset")) + " ";
  return text.empty() ? "no locale variables" : text;
}

using ShellPageTest = ShellTest;

TEST_F(ShellPageTest, PanelPageGetsStartAddressAndBootLanguageBeforeItsFirstScript) {
  struct Case {
    EnvCase env;
    std::string lang;
    std::string_view title;
  };
  const Case cases[] = {
      {{}, "", kTitleEnglish},
      {{{"LANG", "de_DE.UTF-8"}}, "de", kTitleEnglish},
      {{{"LANG", "C"}}, "", kTitleEnglish},
      {{{"LANG", "C.UTF-8"}}, "", kTitleEnglish},
      {{{"LANG", "deu_DE.UTF-8"}}, "", kTitleEnglish},
      {{{"LC_ALL", "fr_FR.UTF-8"}, {"LC_MESSAGES", "es_ES.UTF-8"}, {"LANG", "de_DE.UTF-8"}},
       "fr",
       kTitleEnglish},
      {{{"LC_MESSAGES", "pt_BR.UTF-8"}, {"LANG", "de_DE.UTF-8"}}, "pt", kTitleEnglish},
      {{{"LANG", "fa_IR.UTF-8"}}, "fa", kTitlePersian},
      {{{"LC_ALL", "fa_IR.UTF-8"}, {"LANG", "en_US.UTF-8"}}, "fa", kTitlePersian},
  };
  E2E_ASSIGN_OR_FAIL(x, X11::open());
  for (const auto& c : cases) {
    SCOPED_TRACE(describe(c.env));
    svc().reset();
    E2E_ASSIGN_OR_FAIL(shell, start_shell({}, with_env(c.env)));
    auto report = svc().wait_report_with_request(label_is("panel"), 60s);
    ASSERT_TRUE(report) << report.error() << "\n" << shell.describe();
    const auto& seen = report->body;
    EXPECT_EQ(seen["href"], kPanel);
    EXPECT_EQ(seen["panel_url_type"], "string");
    EXPECT_EQ(seen["panel_url"], kPanel);
    EXPECT_EQ(seen["boot_lang_type"], "string");
    EXPECT_EQ(seen["boot_lang"], c.lang);
    // The page's first script, still parsing <head>, already saw both.
    EXPECT_EQ(seen["scripts_seen"], 1);
    EXPECT_EQ(seen["ready_state"], "loading");

    auto page = svc().wait_request([](const Request& r) { return r.path == "/app/quillet"; }, 1s);
    ASSERT_TRUE(page) << page.error();
    EXPECT_EQ(page->method, "GET");
    EXPECT_EQ(page->host, "app.kavro.io");
    EXPECT_EQ(page->port, 443);
    EXPECT_EQ(page->target, kPanelTarget);

    auto window = x.wait_top_level(shell.pid(), 30s);
    ASSERT_TRUE(window) << window.error();
    EXPECT_EQ(window->title, c.title);
  }
}

TEST_F(ShellPageTest, AStartAddressWithTheSchemeInCapitalsOpensTheEmbeddedPage) {
  const std::string cases[] = {
      "HTTPS://app.kavro.io/app/quillet?standalone=1&sv=1.0.0.2",
      "HTTPS://app.kavro.io:8443/deep/link",
  };
  for (const auto& arg : cases) {
    SCOPED_TRACE(arg);
    svc().reset();
    Inspector inspector(next_inspector_port());
    ShellOptions options;
    inspector.enable(options);
    E2E_ASSIGN_OR_FAIL(shell, start_shell({arg}, options));
    auto seen = inspector.eval_in_page(
        "index.html",
        "({href: location.href, protocol: location.protocol, panel_url: window.__KV_PANEL_URL, "
        "boot_lang: window.__KV_BOOT_LANG})",
        60s);
    ASSERT_TRUE(seen) << seen.error() << "\n" << shell.describe();
    const std::string href = (*seen)["href"];
    EXPECT_EQ((*seen)["protocol"], "app:") << href;
    EXPECT_TRUE(href.ends_with("/index.html")) << href;
    EXPECT_EQ((*seen)["panel_url"], arg);
    EXPECT_EQ((*seen)["boot_lang"], "");
    // The page is loaded; a late request would still show up meanwhile.
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(svc().requests().empty()) << svc().describe_requests();
  }
}

using ShellAddressTest = ShellTest;

TEST_F(ShellAddressTest, AnHttpsAddressOnTheServiceHostIsTheStartAddress) {
  struct Case {
    std::string arg;
    std::string expected_target;  // of the page request
    int port;
  };
  const Case cases[] = {
      {"https://app.kavro.io:8443/deep/link?x=1&y=%C3%A9", "/deep/link?x=1&y=%C3%A9", 8443},
      {"https://app.kavro.io/deep/other", "/deep/other", 443},
      {"https://app.kavro.io/app/quillet?standalone=1&sv=9.9.9.9",
       "/app/quillet?standalone=1&sv=9.9.9.9", 443},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arg);
    svc().reset();
    svc().set_page("/deep/*", report_page("deep"));
    svc().set_page("/app/quillet", report_page("deep"));
    E2E_ASSIGN_OR_FAIL(shell, start_shell({c.arg}));
    auto report = svc().wait_report_with_request(label_is("deep"), 60s);
    ASSERT_TRUE(report) << report.error() << "\n" << shell.describe();
    EXPECT_EQ(report->body["href"], c.arg);
    EXPECT_EQ(report->body["panel_url"], c.arg);
    EXPECT_EQ(report->request.port, c.port);

    auto page = svc().wait_request([](const Request& r) { return r.method == "GET"; }, 1s);
    ASSERT_TRUE(page) << page.error();
    EXPECT_EQ(page->target, c.expected_target) << "the first page request";
    EXPECT_EQ(page->port, c.port);
  }
}

TEST_F(ShellAddressTest, AnyOtherArgumentOpensThePanel) {
  const std::string cases[] = {
      "http://app.kavro.io/deep/link",  // not https
      "https://other.example/deep/link",
      "https://evilkavro.io/deep/link",
      "https://kavro.io/deep/link",
      "https://a.b.kavro.io/deep/link",
      "https://vantor.kavro.io/deep/link",
      "https://app.kavro.io.other.example/deep/link",
      "app.kavro.io/deep/link",
      "not an address",
      "",
  };
  for (const auto& arg : cases) {
    SCOPED_TRACE("argument '" + arg + "'");
    svc().reset();
    svc().set_page("/deep/*", report_page("deep"));
    E2E_ASSIGN_OR_FAIL(shell, start_shell({arg}));
    auto report = svc().wait_report(label_is("panel"), 60s);
    ASSERT_TRUE(report) << report.error() << "\n" << shell.describe();
    EXPECT_EQ((*report)["href"], kPanel);
    EXPECT_EQ((*report)["panel_url"], kPanel);
    for (const auto& r : svc().requests()) {
      EXPECT_EQ(r.host, "app.kavro.io") << r.method << " " << r.target;
      EXPECT_NE(r.path, "/deep/link") << r.host;
    }
  }
}

using ShellWindowTest = ShellTest;

TEST_F(ShellWindowTest, TheMainWindowOpensMaximizedWithAMinimumSize) {
  E2E_ASSIGN_OR_FAIL(x, X11::open());
  E2E_ASSIGN_OR_FAIL(shell, start_shell({}));
  auto window = x.wait_top_level(shell.pid(), 30s);
  ASSERT_TRUE(window) << window.error() << "\n" << shell.describe();
  EXPECT_EQ(window->title, kTitleEnglish);
  // Without a window manager these are what the shell asked for: the state
  // GTK sets before mapping, and the size it would have when not maximized.
  EXPECT_TRUE(window->maximized()) << window->describe();
  EXPECT_EQ(window->width, 1280) << window->describe();
  EXPECT_EQ(window->height, 800) << window->describe();
  ASSERT_TRUE(window->min_size) << window->describe();
  EXPECT_EQ(*window->min_size, std::pair(480, 360));
  EXPECT_EQ(x.top_levels_of(shell.pid()).size(), 1u);
  ASSERT_TRUE(svc().wait_report(label_is("panel"), 60s)) << shell.describe();
}

using ShellProcessTest = ShellTest;

TEST_F(ShellProcessTest, RenderingDefaultsApplyOnlyWhereUnset) {
  struct Case {
    EnvCase env;
    std::string dmabuf, compositing;  // as the shell's web processes get them
  };
  const Case cases[] = {
      {{{"WEBKIT_DISABLE_DMABUF_RENDERER", nullptr}, {"WEBKIT_DISABLE_COMPOSITING_MODE", nullptr}},
       "1",
       "1"},
      {{{"WEBKIT_DISABLE_COMPOSITING_MODE", ""}}, "1", ""},
      {{{"WEBKIT_DISABLE_DMABUF_RENDERER", "0"}, {"WEBKIT_DISABLE_COMPOSITING_MODE", "0"}},
       "0",
       "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(describe(c.env));
    svc().reset();
    E2E_ASSIGN_OR_FAIL(shell, start_shell({}, with_env(c.env)));
    ASSERT_TRUE(svc().wait_report(label_is("panel"), 60s)) << shell.describe();
    // The shell's own /proc/PID/environ keeps the environment it was started
    // with; what it set shows in the processes it started afterwards.
    std::vector<pid_t> web;
    for (pid_t p : descendant_pids(shell.pid())) {
      if (process_name(p).starts_with("WebKitWebProces")) web.push_back(p);
    }
    ASSERT_FALSE(web.empty()) << "no WebKit web process under the shell";
    for (pid_t p : web) {
      E2E_ASSIGN_OR_FAIL(env, process_environ(p));
      EXPECT_EQ(env.contains("WEBKIT_DISABLE_DMABUF_RENDERER")
                    ? env["WEBKIT_DISABLE_DMABUF_RENDERER"]
                    : "<unset>",
                c.dmabuf);
      EXPECT_EQ(env.contains("WEBKIT_DISABLE_COMPOSITING_MODE")
                    ? env["WEBKIT_DISABLE_COMPOSITING_MODE"]
                    : "<unset>",
                c.compositing);
    }
  }
}

TEST_F(ShellProcessTest, ModeArgumentsOpenNoWindowAndExitQuickly) {
  const std::vector<std::string> cases[] = {
      {"--kavro-signin-state"},
      {"--kavro-signout"},
      {"https://app.kavro.io/deep/link", "--kavro-signin-state"},
      {"first", "second", "--kavro-signout"},
      {"--kavro-signout", "--kavro-signin-state"},
  };
  E2E_ASSIGN_OR_FAIL(x, X11::open());
  for (const auto& args : cases) {
    std::string shown;
    for (const auto& a : args) shown += a + " ";
    SCOPED_TRACE(shown);
    svc().reset();
    E2E_ASSIGN_OR_FAIL(shell, start_shell(args));
    bool had_window = false;
    std::optional<ExitStatus> status;
    poll_until(
        5s,
        [&] {
          had_window = had_window || !x.windows_of(shell.pid()).empty();
          status = shell.wait_exit(0ms);
          return status.has_value();
        },
        5ms);
    ASSERT_TRUE(status) << "still running after 5 s\n" << shell.describe();
    // Signed out with nothing to renew: both modes finish with status 0.
    EXPECT_EQ(status->code, 0) << shell.describe();
    EXPECT_FALSE(had_window);
    EXPECT_TRUE(svc().requests().empty()) << svc().describe_requests();
    const std::string out = shell.stdout_text() + shell.stderr_text();
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
  }
}

// SIGTERM and SIGINT end the shell as its last window closing does: the
// same exit status, its window and the processes it started gone, and
// nothing said on the way (GLib's warnings and criticals show a teardown
// that went wrong). In the sanitized build the leak check, which runs only
// at a normal end, passes too (the harness reads its report).
TEST_F(ShellProcessTest, EndSignalsEndTheShellAsClosingItsLastWindowDoes) {
  E2E_ASSIGN_OR_FAIL(x, X11::open());
  struct Case {
    const char* name;
    int signal;  // 0: a close request to the main window, as a window manager sends it
  };
  for (const Case c :
       {Case{"close request", 0}, Case{"SIGTERM", SIGTERM}, Case{"SIGINT", SIGINT}}) {
    SCOPED_TRACE(c.name);
    svc().reset();
    E2E_ASSIGN_OR_FAIL(shell, start_shell({}));
    auto window = x.wait_top_level(shell.pid(), 30s);
    ASSERT_TRUE(window) << window.error() << "\n" << shell.describe();
    ASSERT_TRUE(svc().wait_report(label_is("panel"), 60s)) << shell.describe();
    const auto children = descendant_pids(shell.pid());
    ASSERT_FALSE(children.empty()) << "no WebKit processes under the shell";

    if (c.signal == 0) {
      ASSERT_TRUE(x.request_close(window->id));
    } else {
      ASSERT_EQ(kill(shell.pid(), c.signal), 0);
    }
    auto status = shell.wait_exit(60s);
    ASSERT_TRUE(status) << "still running\n" << shell.describe();
    EXPECT_EQ(status->describe(), "exit status 0") << shell.describe();
    EXPECT_TRUE(x.top_levels_of(shell.pid()).empty());
    EXPECT_TRUE(poll_until(
        10s, [&] { return std::none_of(children.begin(), children.end(), process_alive); }));
    const std::string err = shell.stderr_text();
    EXPECT_EQ(err.find("-CRITICAL **"), std::string::npos) << err;
    EXPECT_EQ(err.find("-WARNING **"), std::string::npos) << err;
  }
}

}  // namespace
}  // namespace e2e

// Whole-program tests of the window commands in the real shell: what
// kavro_window_ctl does to the calling window as the X server sees it (no
// window manager runs under Xvfb, so maximize and fullscreen show as the
// requests the shell sends for one), further windows opened with
// kavro_open_window (their page, prefix, size, title and label rules), and
// further instances started with kavro_open_app_window.
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/e2e_test.h"
#include "tests/e2e/harness/inspector.h"
#include "tests/e2e/harness/pages.h"
#include "tests/e2e/harness/x11.h"

namespace e2e {
namespace {

using json = nlohmann::json;

constexpr std::string_view kPanel = "https://app.kavro.io/app/quillet?standalone=1&sv=1.0.0.2";

// A page that reports, under `label`, what its first script saw, and offers
// window.__call(tag, name, args): it makes the call and reports its outcome
// under `tag` as {ok: value} or {err: text}.
std::string call_page(std::string_view label) {
  return page_with_call(label, R"js(href: location.href,
  panel_url: typeof window.__KV_PANEL_URL === 'undefined' ? null : window.__KV_PANEL_URL,
  boot_lang_type: typeof window.__KV_BOOT_LANG,
  desktop: window.__KAVRO_DESKTOP__ === true)js");
}

class WindowFixture : public WatchedShellTest {
 protected:
  // Serves the call page on the panel path and the game paths, and starts
  // the shell with its inspector open, watching state requests first.
  void start() { start_watched(call_page); }

  // Makes a call from the page whose address contains `page` and returns its
  // reported outcome.
  json call(std::string_view page, const std::string& name, const json& args) {
    return call_from_page(inspector_, page, "call-" + std::to_string(++calls_), name, args.dump());
  }
  json main_call(const std::string& name, const json& args) {
    return call("/app/quillet", name, args);
  }

  // The shell's top-level window `id` once `ready` holds for it.
  std::expected<WindowInfo, std::string> window(unsigned long id,
                                                std::function<bool(const WindowInfo&)> ready) {
    return x_->wait_top_level(shell_->pid(), 20s,
                              [&](const WindowInfo& w) { return w.id == id && ready(w); });
  }

  // Waits until the state requests for `id` hold `want` (each an action and
  // a state), in order among them.
  bool saw_requests(unsigned long id, std::vector<std::pair<std::string, std::string>> want) {
    return poll_until(Deadline(20s), [&] {
      std::size_t next = 0;
      for (const auto& r : x_->state_requests()) {
        if (r.window != id || next == want.size()) continue;
        if (r.action == want[next].first &&
            std::ranges::find(r.states, want[next].second) != r.states.end()) {
          ++next;
        }
      }
      return next == want.size();
    });
  }

  std::size_t requests_for(std::string_view path) const {
    std::size_t n = 0;
    for (const auto& r : service().requests()) n += r.path == path;
    return n;
  }

  int calls_ = 0;
};

const json kNull = ok(nullptr);

using WindowCtlTest = WindowFixture;

TEST_F(WindowCtlTest, OperationsReachTheCallingWindow) {
  ASSERT_NO_FATAL_FAILURE(start());
  // The main window opens maximized, with a frame.
  E2E_ASSIGN_OR_FAIL(first, window(main_.id, [](const WindowInfo& w) { return w.maximized(); }));
  EXPECT_NE(first.decorated, std::optional<bool>(false)) << first.describe();

  // Size: out of fullscreen, out of maximized, sized and centred on the
  // 1280 x 800 screen.
  EXPECT_EQ(main_call("kavro_window_ctl", {{"op", "size"}, {"width", 900}, {"height", 600}}),
            kNull);
  auto sized = window(main_.id, [](const WindowInfo& w) {
    return w.width == 900 && w.height == 600 && w.x == 190 && w.y == 100;
  });
  EXPECT_TRUE(sized) << sized.error();
  EXPECT_TRUE(saw_requests(main_.id, {{"remove", "_NET_WM_STATE_FULLSCREEN"},
                                      {"remove", "_NET_WM_STATE_MAXIMIZED_VERT"}}));

  // Fractional logical sizes are rounded; below the main window's minimum
  // of 480 x 360 the window gets that minimum and is centred at it; without
  // width and height the size is 1280 x 800.
  const struct {
    json args;
    int width, height, x, y;
  } sizes[] = {
      {{{"op", "size"}, {"width", 700.4}, {"height", 500.6}}, 700, 501, 290, 149},
      {{{"op", "size"}, {"width", 100}, {"height", 100}}, 480, 360, 400, 220},
      {{{"op", "size"}}, 1280, 800, 0, 0},
  };
  for (const auto& c : sizes) {
    EXPECT_EQ(main_call("kavro_window_ctl", c.args), kNull) << c.args;
    sized = window(main_.id, [&](const WindowInfo& w) {
      return w.width == c.width && w.height == c.height && w.x == c.x && w.y == c.y;
    });
    EXPECT_TRUE(sized) << c.args << ": " << sized.error();
  }

  EXPECT_EQ(main_call("kavro_window_ctl", {{"op", "frameless"}}), kNull);
  auto frame = window(main_.id, [](const WindowInfo& w) { return w.decorated == false; });
  EXPECT_TRUE(frame) << frame.error();
  EXPECT_EQ(main_call("kavro_window_ctl", {{"op", "framed"}}), kNull);
  frame = window(main_.id, [](const WindowInfo& w) { return w.decorated == true; });
  EXPECT_TRUE(frame) << frame.error();

  EXPECT_EQ(main_call("kavro_window_ctl", {{"op", "maximize"}}), kNull);
  EXPECT_TRUE(saw_requests(main_.id, {{"add", "_NET_WM_STATE_MAXIMIZED_VERT"}}));
  EXPECT_EQ(main_call("kavro_window_ctl", {{"op", "fullscreen"}}), kNull);
  EXPECT_TRUE(saw_requests(main_.id, {{"add", "_NET_WM_STATE_FULLSCREEN"}}));

  // Refused before anything is done: the window keeps its size and stays.
  const struct {
    json args;
    json want;
  } refused[] = {
      {{{"op", "Size"}, {"width", 400}}, err("kavro_window_ctl: unknown op")},
      {{{"op", "size "}}, err("kavro_window_ctl: unknown op")},
      {{{"op", "close"}, {"width", "wide"}},
       err("invalid args `width` for command `kavro_window_ctl`: invalid type: string \"wide\", "
           "expected f64")},
      {json::object(),
       err("invalid args `op` for command `kavro_window_ctl`: command kavro_window_ctl missing "
           "required key op")},
  };
  for (const auto& c : refused) EXPECT_EQ(main_call("kavro_window_ctl", c.args), c.want) << c.args;
  auto kept =
      window(main_.id, [](const WindowInfo& w) { return w.width == 1280 && w.height == 800; });
  EXPECT_TRUE(kept) << kept.error();
  EXPECT_TRUE(shell_->running()) << shell_->describe();
}

TEST_F(WindowCtlTest, AnOpenedWindowDrivesItselfAndCloses) {
  ASSERT_NO_FATAL_FAILURE(start());
  EXPECT_EQ(main_call("kavro_open_window", {{"url", "https://app.kavro.io/game/own"},
                                            {"label", "private-own"},
                                            {"width", 100},
                                            {"height", 100000}}),
            kNull);
  // The size rule of new windows: at least 480 wide, at most 4320 high.
  E2E_ASSIGN_OR_FAIL(own, x_->wait_top_level(shell_->pid(), 30s, [&](const WindowInfo& w) {
    return w.id != main_.id && w.width == 480 && w.height == 4320;
  }));
  ASSERT_TRUE(svc().wait_report(label_is("game"), 30s));

  // Its own size bounds are the command's: at least 320 wide.
  EXPECT_EQ(
      call("/game/own", "kavro_window_ctl", {{"op", "size"}, {"width", 100}, {"height", 100000}}),
      kNull);
  auto sized =
      window(own.id, [](const WindowInfo& w) { return w.width == 320 && w.height == 4320; });
  EXPECT_TRUE(sized) << sized.error();
  // The main window is left alone.
  EXPECT_TRUE(window(main_.id, [](const WindowInfo& w) { return w.width == 1280; }));

  // The new window took the focus; "front" from the main page takes it back.
  auto focused = window(own.id, [](const WindowInfo& w) { return w.focused; });
  EXPECT_TRUE(focused) << focused.error();
  EXPECT_EQ(main_call("kavro_window_ctl", {{"op", "front"}}), kNull);
  auto front = window(main_.id, [](const WindowInfo& w) { return w.focused; });
  EXPECT_TRUE(front) << front.error();

  // A window that is not shown (unmapped from outside, as when minimized)
  // is shown again by "front" and takes the focus.
  x_->unmap(own.id);
  EXPECT_TRUE(
      poll_until(Deadline(20s), [&] { return x_->top_levels_of(shell_->pid()).size() == 1; }));
  EXPECT_EQ(call("/game/own", "kavro_window_ctl", {{"op", "front"}}), kNull);
  auto shown = window(own.id, [](const WindowInfo& w) { return w.focused; });
  EXPECT_TRUE(shown) << shown.error();

  // The page goes with its window, so the answer has no page to reach. The
  // window may be gone, and the inspector's connection with it, before the
  // value of the expression that made the call has come back: what counts
  // is that the window closes.
  (void)inspector_.eval_in_page(
      "/game/own",
      "setTimeout(function () { window.__call('close', 'kavro_window_ctl', {op: 'close'}); }, 0)");
  EXPECT_TRUE(poll_until(Deadline(20s), [&] {
    return x_->top_levels_of(shell_->pid()).size() == 1;
  })) << x_->top_levels_of(shell_->pid()).size();
  EXPECT_TRUE(shell_->running()) << shell_->describe();
}

using OpenWindowTest = WindowFixture;

TEST_F(OpenWindowTest, OpensOnTheServiceHostWithTheShortPrefixAndItsLabel) {
  ASSERT_NO_FATAL_FAILURE(start());
  // The port is not compared; the label keeps only its alphabet ("abc1").
  EXPECT_EQ(main_call("kavro_open_window", {{"url", "https://app.kavro.io:8443/game/1?x=1"},
                                            {"label", "ab c1!"},
                                            {"title", "Game"}}),
            kNull);
  auto page = svc().wait_report_with_request(label_is("game"), 30s);
  ASSERT_TRUE(page) << page.error() << "\n" << shell_->describe();
  EXPECT_EQ(page->body["href"], "https://app.kavro.io:8443/game/1?x=1");
  EXPECT_EQ(page->body["panel_url"], kPanel);
  EXPECT_EQ(page->body["boot_lang_type"], "undefined");
  EXPECT_EQ(page->body["desktop"], true);  // the page script follows the prefix
  E2E_ASSIGN_OR_FAIL(game, x_->wait_top_level(shell_->pid(), 20s, [&](const WindowInfo& w) {
    return w.id != main_.id;
  }));
  EXPECT_EQ(game.title, "Game");
  EXPECT_EQ(game.width, 1280);
  EXPECT_EQ(game.height, 800);
  EXPECT_FALSE(game.maximized()) << game.describe();
  // Unlike the main window, no minimum size of 480 x 360.
  EXPECT_NE(game.min_size, std::optional(std::pair{480, 360})) << game.describe();
  // The label "abc1" is not one the access test admits.
  EXPECT_EQ(call("/game/1", "kavro_window_ctl", {{"op", "size"}}),
            err("Command kavro_window_ctl not allowed by ACL"));

  // Asked again under its label (spelt with dropped characters), the window
  // comes forward: no second window, no reload, same title.
  EXPECT_EQ(main_call("kavro_window_ctl", {{"op", "front"}}), kNull);
  EXPECT_EQ(
      main_call("kavro_open_window",
                {{"url", "https://app.kavro.io/game/2"}, {"label", "a b c 1"}, {"title", "Other"}}),
      kNull);
  auto forward =
      window(game.id, [](const WindowInfo& w) { return w.focused && w.title == "Game"; });
  EXPECT_TRUE(forward) << forward.error();
  EXPECT_EQ(requests_for("/game/1"), 1u);
  EXPECT_EQ(requests_for("/game/2"), 0u);

  // The label "main" brings the main window forward and opens nothing.
  EXPECT_EQ(
      main_call("kavro_open_window", {{"url", "https://app.kavro.io/game/3"}, {"label", "main"}}),
      kNull);
  auto main = window(main_.id, [](const WindowInfo& w) { return w.focused; });
  EXPECT_TRUE(main) << main.error();

  // Without label and title: the default label, whose pages can call no
  // command, and the product name as title.
  EXPECT_EQ(main_call("kavro_open_window", {{"url", "https://app.kavro.io/game/4"}}), kNull);
  E2E_ASSIGN_OR_FAIL(plain, x_->wait_top_level(shell_->pid(), 30s, [&](const WindowInfo& w) {
    return w.id != main_.id && w.id != game.id;
  }));
  EXPECT_EQ(plain.title, "کاورو");
  EXPECT_EQ(call("/game/4", "kavro_open_window", {{"url", "https://app.kavro.io/game/5"}}),
            err("Command kavro_open_window not allowed by ACL"));
  EXPECT_EQ(requests_for("/game/3"), 0u);
  EXPECT_EQ(requests_for("/game/5"), 0u);
}

TEST_F(OpenWindowTest, TheScopeGuardSendsAFurtherWindowToThePanelAddress) {
  svc().set_page("/", "<!doctype html><title>launcher</title>");
  ASSERT_NO_FATAL_FAILURE(start());
  EXPECT_EQ(
      main_call("kavro_open_window", {{"url", "https://app.kavro.io/"}, {"label", "private-home"}}),
      kNull);
  // The new window's launcher page is replaced by the panel address that its
  // prefix holds: a second page reports from the panel path.
  std::vector<json> panels;
  EXPECT_TRUE(poll_until(Deadline(30s),
                         [&] {
                           panels.clear();
                           for (const auto& r : service().reports()) {
                             if (r.body.value("label", "") == "panel") panels.push_back(r.body);
                           }
                           return panels.size() >= 2;
                         }))
      << panels.size() << "\n"
      << shell_->describe();
  ASSERT_EQ(panels.size(), 2u);
  EXPECT_EQ(panels[1]["href"], kPanel);
  EXPECT_EQ(panels[1]["panel_url"], kPanel);
  EXPECT_EQ(panels[1]["boot_lang_type"], "undefined");
  EXPECT_EQ(requests_for("/"), 1u);
  auto home =
      x_->wait_top_level(shell_->pid(), 20s, [&](const WindowInfo& w) { return w.id != main_.id; });
  EXPECT_TRUE(home) << home.error();
}

TEST_F(OpenWindowTest, TwoCallsForOneNewLabelMakeOneWindow) {
  ASSERT_NO_FATAL_FAILURE(start());
  // Both calls start before either answers; whichever comes second finds the
  // window already there, or is refused by the framework for the label.
  auto made = inspector_.eval_in_page("/app/quillet",
                                      "window.__call('first', 'kavro_open_window', {url: "
                                      "'https://app.kavro.io/game/a', label: 'private-twin'})"
                                      " && window.__call('second', 'kavro_open_window', {url: "
                                      "'https://app.kavro.io/game/b', label: 'private-twin'})");
  ASSERT_TRUE(made) << made.error();
  const json refused = err("a window with label `private-twin` already exists");
  for (const char* tag : {"first", "second"}) {
    auto report = svc().wait_report(label_is(tag), 30s);
    ASSERT_TRUE(report) << report.error();
    report->erase("label");
    EXPECT_TRUE(*report == kNull || *report == refused) << tag << ": " << *report;
  }
  E2E_ASSIGN_OR_FAIL(twin, x_->wait_top_level(shell_->pid(), 30s, [&](const WindowInfo& w) {
    return w.id != main_.id;
  }));
  ASSERT_TRUE(svc().wait_report(label_is("game"), 30s));
  EXPECT_EQ(x_->top_levels_of(shell_->pid()).size(), 2u) << twin.describe();
  EXPECT_EQ(requests_for("/game/a") + requests_for("/game/b"), 1u);
}

TEST_F(OpenWindowTest, RefusesOtherAddresses) {
  ASSERT_NO_FATAL_FAILURE(start());
  const struct {
    std::string command;
    std::string url;
    std::string want;
  } cases[] = {
      {"kavro_open_window", "http://app.kavro.io/game/x",
       "kavro_open_window: foreign host refused"},
      {"kavro_open_window", "https://a.kavro.io/game/x", "kavro_open_window: foreign host refused"},
      {"kavro_open_window", "https://evil.example/game/x",
       "kavro_open_window: foreign host refused"},
      {"kavro_open_window", "/game/x", "kavro_open_window: bad address"},
      {"kavro_open_app_window", "http://app.kavro.io/game/x", "foreign host refused"},
      {"kavro_open_app_window", "https://app.kavro.io.evil.example/", "foreign host refused"},
      {"kavro_open_app_window", "game/x", "bad address"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(main_call(c.command, {{"url", c.url}}), err(c.want)) << c.command << " " << c.url;
  }
  EXPECT_EQ(x_->top_levels_of(shell_->pid()).size(), 1u);
  EXPECT_EQ(requests_for("/game/x"), 0u);
}

// The pids of the children of `pid`.
std::vector<pid_t> children_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  std::vector<pid_t> out;
  for (pid_t child = 0; in >> child;) out.push_back(child);
  return out;
}

// /proc/PID/cmdline as its arguments.
std::vector<std::string> command_line(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline");
  std::vector<std::string> out;
  for (std::string arg; std::getline(in, arg, '\0');) out.push_back(arg);
  return out;
}

TEST_F(OpenWindowTest, OpenAppWindowStartsTheProgramAgainAndReapsIt) {
  ASSERT_NO_FATAL_FAILURE(start());
  EXPECT_EQ(main_call("kavro_open_app_window", {{"url", "HTTPS://APP.kavro.io:8443/game/app?x=1"}}),
            kNull);
  // The second instance opens the address given, normalised.
  auto second =
      svc().wait_request([](const Request& r) { return r.target == "/game/app?x=1"; }, 60s);
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(second->port, 8443);

  std::optional<pid_t> child;
  for (pid_t pid : children_of(shell_->pid())) {
    const auto args = command_line(pid);
    if (args.size() == 2 && args[1] == "https://app.kavro.io:8443/game/app?x=1") child = pid;
  }
  ASSERT_TRUE(child) << "no child with the address";
  EXPECT_EQ(std::filesystem::path(command_line(*child)[0]), *kavro_binary());
  auto its_window = x_->wait_top_level(*child, 30s);
  EXPECT_TRUE(its_window) << its_window.error();

  // Ended from outside, the instance does not stay behind as a zombie.
  ASSERT_EQ(kill(*child, SIGTERM), 0);
  EXPECT_TRUE(poll_until(
      Deadline(20s), [&] { return !std::filesystem::exists("/proc/" + std::to_string(*child)); }))
      << "child " << *child << " was not reaped";
  EXPECT_TRUE(shell_->running()) << shell_->describe();
}

}  // namespace
}  // namespace e2e

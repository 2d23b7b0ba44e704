// Whole-program tests of window menu bars: a menu that a page sets as the
// window menu or the app menu shows as a menu bar at the top of the real
// shell's windows, above the web view; it is opened and clicked with a real
// pointer (xdotool), its activations reach the page that made the menu,
// changes of the items show in it, and it goes away when the place is
// cleared. No window manager runs under Xvfb, so a window's X geometry is
// the one the shell asked for.
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/e2e_test.h"
#include "tests/e2e/harness/inspector.h"
#include "tests/e2e/harness/pages.h"
#include "tests/e2e/harness/x11.h"

namespace e2e {
namespace {

using json = nlohmann::json;

// A page that reports {label, href} when it loads and offers:
//   __calls(tag, [[name, args], ...]): the calls one after another, reported
//     as {label: tag, results: [{ok: value} or {err: text}, ...]};
//   __handler(tag): a page callback that reports {label: tag, id}.
std::string menubar_page(std::string_view label) {
  return sequential_calls_page(label,
                               "<style>html, body { margin: 0; }</style></head><body>a page under "
                               "a menu bar</body></html>\n");
}

class MenuBarFixture : public PointerShellTest {
 protected:
  void start() { start_watched(menubar_page); }

  // The height of the page's viewport: the web view's.
  int view_height(std::string_view page) {
    json h = eval(page, "window.innerHeight");
    return h.is_number_integer() ? h.get<int>() : -1;
  }
  // Polls until the page's viewport is `height` high; the last height seen.
  int wait_view_height(std::string_view page, int height) {
    int seen = -1;
    poll_until(
        Deadline(10s), [&] { return (seen = view_height(page)) == height; }, 100ms);
    return seen;
  }
  // Polls until the page's viewport is less high than `than`; its height.
  int wait_view_below(std::string_view page, int than) {
    int seen = -1;
    poll_until(
        Deadline(10s),
        [&] {
          seen = view_height(page);
          return seen > 0 && seen < than;
        },
        100ms);
    return seen;
  }

  // The shell's menu window now on the screen (a pop-up, not a top-level
  // window), or nothing.
  std::optional<WindowInfo> shown_menu() {
    for (const auto& w : x_->windows_of(shell_->pid())) {
      if (w.mapped && w.override_redirect && w.width > 10 && w.height > 10) return w;
    }
    return std::nullopt;
  }
  // Clicks the menu bar of `window` at `x` from its left edge, half way
  // down the bar, and waits for the menu that opens.
  std::expected<WindowInfo, std::string> open_menu(const WindowInfo& window, int bar, int x) {
    if (!poll_until(Deadline(10s), [&] { return !shown_menu(); }))
      return std::unexpected("a menu is still open");
    if (auto clicked = click(window.x + x, window.y + bar / 2); !clicked)
      return std::unexpected(clicked.message());
    std::optional<WindowInfo> menu;
    poll_until(Deadline(10s), [&] { return (menu = shown_menu()).has_value(); });
    if (!menu) return std::unexpected("no menu opened from the menu bar");
    return *menu;
  }
  // Clicks item `index` of the `count` items (all text items, the same
  // height) of the open `menu`.
  ::testing::AssertionResult click_item(const WindowInfo& menu, int index, int count) {
    return click(menu.x + menu.width / 2, menu.y + menu.height * (2 * index + 1) / (2 * count));
  }
  ::testing::AssertionResult close_menu() {
    if (auto pressed = xdotool({"key", "Escape"}); !pressed) return pressed;
    if (!poll_until(Deadline(10s), [&] { return !shown_menu(); }))
      return ::testing::AssertionFailure() << "the menu stays open";
    return ::testing::AssertionSuccess();
  }
  // The window as the X server has it now.
  std::expected<WindowInfo, std::string> window(unsigned long id,
                                                std::function<bool(const WindowInfo&)> ready) {
    return x_->wait_top_level(shell_->pid(), 15s,
                              [&](const WindowInfo& w) { return w.id == id && ready(w); });
  }
};

using GroupsMenuBarTest = MenuBarFixture;

TEST_F(GroupsMenuBarTest, AWindowMenuIsAMenuBarAboveTheWebViewUntilItIsCleared) {
  ASSERT_NO_FATAL_FAILURE(start());
  const int full = main_.height;
  ASSERT_EQ(view_height("/app/quillet"), full);
  json handler = eval("/app/quillet", "window.__handler('activated')");
  ASSERT_TRUE(handler.is_number()) << handler;
  json made = main_call("plugin:menu|new",
                        {{"kind", "Menu"},
                         {"options",
                          {{"id", "top"},
                           {"items",
                            {{{"id", "file"},
                              {"text", "File"},
                              {"items",
                               {{{"id", "open"}, {"text", "Open"}},
                                {{"id", "bold"}, {"text", "Bold"}, {"checked", false}},
                                {{"id", "gone"}, {"text", "Gone"}, {"enabled", false}}}}}}}}},
                         {"handler", handler}});
  ASSERT_TRUE(made.contains("ok")) << made;
  const std::uint64_t menu = made["ok"][0];
  auto item = [&](const std::string& id) -> std::uint64_t {
    json got = main_call("plugin:menu|get", {{"rid", menu}, {"kind", "Menu"}, {"id", id}});
    return got["ok"].is_array() ? got["ok"][0].get<std::uint64_t>() : 0;
  };
  const std::uint64_t open = item("open"), bold = item("bold"), gone = item("gone");
  ASSERT_TRUE(open && bold && gone);

  EXPECT_EQ(main_call("plugin:menu|set_as_window_menu", {{"rid", menu}, {"window", nullptr}}),
            ok(nullptr));
  // The web view moves down below the bar; the window keeps its size.
  const int view = wait_view_below("/app/quillet", full);
  ASSERT_GT(view, 0);
  const int bar = full - view;
  EXPECT_GT(bar, 10);
  EXPECT_LT(bar, 80);
  EXPECT_TRUE(window(main_.id, [&](const WindowInfo& w) { return w.height == full; }));
  auto places = calls("/app/quillet", {{"plugin:webview|webview_position", json::object()},
                                       {"plugin:window|inner_position", {{"label", "main"}}},
                                       {"plugin:window|inner_size", {{"label", "main"}}},
                                       {"plugin:window|outer_size", {{"label", "main"}}}});
  ASSERT_EQ(places.size(), 4u) << json(places);
  EXPECT_EQ(places[0], ok({{"x", 0}, {"y", bar}}));
  EXPECT_EQ(places[1], ok({{"x", main_.x}, {"y", main_.y + bar}}));
  EXPECT_EQ(places[2], ok({{"width", main_.width}, {"height", view}}));
  EXPECT_EQ(places[3], ok({{"width", main_.width}, {"height", full}}));

  // Its items run the page's handler, as a user clicks them.
  E2E_ASSIGN_OR_FAIL(file, open_menu(main_, bar, 15));
  EXPECT_GE(file.y, main_.y + bar - 4) << file.describe();  // opens below the bar
  ASSERT_TRUE(click_item(file, 0, 3));
  auto activated = svc().wait_report(label_is("activated"), 15s);
  ASSERT_TRUE(activated) << activated.error();
  EXPECT_EQ((*activated)["id"], "open");

  // A disabled item does nothing; enabled by the page, it runs.
  svc().reset();
  E2E_ASSIGN_OR_FAIL(again, open_menu(main_, bar, 15));
  ASSERT_TRUE(click_item(again, 2, 3));
  std::this_thread::sleep_for(1s);
  EXPECT_FALSE(svc().wait_report(label_is("activated"), 1ms));
  ASSERT_TRUE(close_menu());
  EXPECT_EQ(main_call("plugin:menu|set_enabled", {{"rid", gone}, {"enabled", true}}), ok(nullptr));
  E2E_ASSIGN_OR_FAIL(enabled, open_menu(main_, bar, 15));
  ASSERT_TRUE(click_item(enabled, 2, 3));
  activated = svc().wait_report(label_is("activated"), 15s);
  ASSERT_TRUE(activated) << activated.error();
  EXPECT_EQ((*activated)["id"], "gone");

  // A check the page sets is the bar's state: the click turns it off.
  svc().reset();
  EXPECT_EQ(main_call("plugin:menu|set_checked", {{"rid", bold}, {"checked", true}}), ok(nullptr));
  E2E_ASSIGN_OR_FAIL(check, open_menu(main_, bar, 15));
  ASSERT_TRUE(click_item(check, 1, 3));
  activated = svc().wait_report(label_is("activated"), 15s);
  ASSERT_TRUE(activated) << activated.error();
  EXPECT_EQ((*activated)["id"], "bold");
  EXPECT_EQ(main_call("plugin:menu|is_checked", {{"rid", bold}}), ok(false));

  // A longer text widens the menu; an added item lengthens it and runs too.
  EXPECT_EQ(
      main_call("plugin:menu|set_text", {{"rid", open},
                                         {"kind", "MenuItem"},
                                         {"text", "Open a document with a rather long name"}}),
      ok(nullptr));
  EXPECT_EQ(main_call("plugin:menu|append", {{"rid", item("file")},
                                             {"kind", "Submenu"},
                                             {"items", {{{"id", "added"}, {"text", "Added"}}}}}),
            ok(nullptr));
  svc().reset();
  E2E_ASSIGN_OR_FAIL(longer, open_menu(main_, bar, 15));
  EXPECT_GT(longer.width, file.width + 40) << longer.describe() << " after " << file.describe();
  EXPECT_GT(longer.height, file.height + file.height / 6)
      << longer.describe() << " after " << file.describe();
  ASSERT_TRUE(click_item(longer, 3, 4));
  activated = svc().wait_report(label_is("activated"), 15s);
  ASSERT_TRUE(activated) << activated.error();
  EXPECT_EQ((*activated)["id"], "added");

  // Sized while the bar is there, the web view gets the size asked for and
  // the window is centred with the bar.
  EXPECT_EQ(main_call("kavro_window_ctl", {{"op", "size"}, {"width", 800}, {"height", 600}}),
            ok(nullptr));
  auto sized = window(main_.id, [&](const WindowInfo& w) {
    return w.width == 800 && w.height == 600 + bar && w.x == 240 && w.y == (800 - 600 - bar) / 2;
  });
  EXPECT_TRUE(sized) << sized.error();
  EXPECT_EQ(wait_view_height("/app/quillet", 600), 600);

  // Cleared, the bar goes and the web view has the whole window again.
  EXPECT_EQ(main_call("plugin:menu|set_as_window_menu", {{"rid", nullptr}, {"window", "main"}}),
            ok({menu, "top"}));
  EXPECT_EQ(wait_view_height("/app/quillet", 600 + bar), 600 + bar);
  EXPECT_EQ(main_call("plugin:webview|webview_position", json::object()), ok({{"x", 0}, {"y", 0}}));
  EXPECT_EQ(main_call("plugin:menu|set_as_window_menu", {{"rid", nullptr}, {"window", "main"}}),
            ok(nullptr));
  EXPECT_TRUE(shell_->running()) << shell_->describe();
}

TEST_F(GroupsMenuBarTest, TheAppMenuIsTheBarOfEveryWindowWithoutAMenuOfItsOwn) {
  ASSERT_NO_FATAL_FAILURE(start());
  const int full = main_.height;
  json handler = eval("/app/quillet", "window.__handler('app-item')");
  ASSERT_TRUE(handler.is_number()) << handler;
  auto new_menu = [&](const std::string& id, const std::string& item) -> std::uint64_t {
    json made = main_call(
        "plugin:menu|new",
        {{"kind", "Menu"},
         {"options",
          {{"id", id}, {"items", {{{"text", "Go"}, {"items", {{{"id", item}, {"text", item}}}}}}}}},
         {"handler", handler}});
    return made["ok"].is_array() ? made["ok"][0].get<std::uint64_t>() : 0;
  };
  const std::uint64_t app = new_menu("app", "hello"), own = new_menu("own", "mine");
  ASSERT_TRUE(app && own);
  // A Submenu cannot take either place.
  json sub = main_call("plugin:menu|items", {{"rid", app}, {"kind", "Menu"}});
  ASSERT_TRUE(sub["ok"].is_array()) << sub;
  EXPECT_EQ(main_call("plugin:menu|set_as_app_menu", {{"rid", sub["ok"][0][0]}}),
            json({{"err", "only a Menu can be the app menu"}}));

  EXPECT_EQ(main_call("plugin:menu|set_as_app_menu", {{"rid", app}}), ok(nullptr));
  const int view = wait_view_below("/app/quillet", full);
  ASSERT_GT(view, 0);
  const int bar = full - view;

  // A window opened now has it from the start, and its web view the size
  // the window was asked for.
  EXPECT_EQ(main_call("kavro_open_window", {{"url", "https://app.kavro.io/game/menu"},
                                            {"label", "private-menu"},
                                            {"width", 640},
                                            {"height", 480}}),
            ok(nullptr));
  ASSERT_TRUE(svc().wait_report(label_is("game"), 30s));
  E2E_ASSIGN_OR_FAIL(other, x_->wait_top_level(shell_->pid(), 30s, [&](const WindowInfo& w) {
    return w.id != main_.id && w.width == 640 && w.height == 480 + bar;
  }));
  EXPECT_EQ(wait_view_height("/game/menu", 480), 480);
  // Clicked there, its item reaches the page that made the menu.
  E2E_ASSIGN_OR_FAIL(go, open_menu(other, bar, 12));
  ASSERT_TRUE(click_item(go, 0, 1));
  auto activated = svc().wait_report(label_is("app-item"), 15s);
  ASSERT_TRUE(activated) << activated.error();
  EXPECT_EQ((*activated)["id"], "hello");

  // The main window takes a menu of its own; cleared, the app menu leaves
  // only the window without one, which keeps its size.
  EXPECT_EQ(main_call("plugin:menu|set_as_window_menu", {{"rid", own}, {"window", nullptr}}),
            ok(nullptr));
  EXPECT_EQ(main_call("plugin:menu|set_as_app_menu", {{"rid", nullptr}}), ok({app, "app"}));
  EXPECT_EQ(wait_view_height("/game/menu", 480 + bar), 480 + bar);
  EXPECT_EQ(view_height("/app/quillet"), view);
  EXPECT_TRUE(window(other.id, [&](const WindowInfo& w) { return w.height == 480 + bar; }));
  // A window menu named by label goes to that window.
  EXPECT_EQ(main_call("plugin:menu|set_as_window_menu", {{"rid", app}, {"window", "private-menu"}}),
            ok(nullptr));
  EXPECT_EQ(wait_view_height("/game/menu", 480), 480);
  EXPECT_EQ(call("/game/menu", "plugin:menu|set_as_window_menu", {{"rid", nullptr}}),
            ok({app, "app"}));
  EXPECT_EQ(wait_view_height("/game/menu", 480 + bar), 480 + bar);
  EXPECT_EQ(view_height("/app/quillet"), view);
}

}  // namespace
}  // namespace e2e

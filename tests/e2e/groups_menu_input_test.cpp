// Whole-program tests of page menus under a user's real pointer and keys
// (xdotool, XTest): a context menu shown at the pointer, the menu widgets
// going away however a context menu closes, accelerators drawn beside an
// item and pressed in the menu bar's window, and item icons drawn from an
// image resource, read back from the screen.
#include <cstdlib>
#include <optional>
#include <set>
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

std::string menu_page(std::string_view label) {
  return sequential_calls_page(
      label,
      "<style>html, body { margin: 0; background: #fff; }</style></head><body>a page with "
      "menus</body></html>\n");
}

const json kNull = ok(nullptr);

// A band of a menu's screenshot: item `index` of `count` items of the same
// height, without its top and bottom fifth (no neighbour's ink).
struct Band {
  int top = 0, bottom = 0;
};
Band band(const Screenshot& shot, int index, int count) {
  const double h = double(shot.height) / count;
  return {int(h * index + h / 5), int(h * (index + 1) - h / 5)};
}
// Pixels of the band within [left, right) that `is` picks.
template <class F>
int count_in(const Screenshot& shot, Band b, int left, int right, F is) {
  int n = 0;
  for (int y = b.top; y < b.bottom; ++y) {
    for (int x = left; x < right; ++x) n += is(shot.at(x, y));
  }
  return n;
}
bool red(std::uint32_t p) {
  return (p >> 16 & 0xFF) > 200 && (p >> 8 & 0xFF) < 60 && (p & 0xFF) < 60;
}
// Text: clearly darker than a menu's light background, and grey.
bool ink(std::uint32_t p) {
  const int r = p >> 16 & 0xFF, g = p >> 8 & 0xFF, b = p & 0xFF;
  return r + g + b < 450 && std::abs(r - g) < 40 && std::abs(g - b) < 40;
}

// Whether a menu's screenshot shows a drawn menu: some of its light
// background and some text.
bool drawn(const Screenshot& shot) {
  const Band all{0, shot.height};
  const int text = count_in(shot, all, 0, shot.width, ink);
  const int light = count_in(shot, all, 0, shot.width, [](std::uint32_t p) {
    return (p >> 16 & 0xFF) + (p >> 8 & 0xFF) + (p & 0xFF) > 600;
  });
  return light > 0 && text > 20;
}

class MenuInputFixture : public PointerShellTest {
 protected:
  void start() { start_watched(menu_page); }

  // Gives the window the keyboard focus (there is no window manager to do
  // it) and presses `keys` there.
  ::testing::AssertionResult press_in(const WindowInfo& window, const std::string& keys) {
    return xdotool({"windowfocus", "--sync", std::to_string(window.id), "sleep", "0.3", "key",
                    "--clearmodifiers", keys});
  }

  // The shell's menu window on the screen (a pop-up, not a top-level
  // window), or nothing.
  std::optional<WindowInfo> shown_menu() {
    for (const auto& w : x_->windows_of(shell_->pid())) {
      if (w.mapped && w.override_redirect && w.width > 10 && w.height > 10) return w;
    }
    return std::nullopt;
  }
  // Waits for the shell's menu window and for GTK to have drawn it: its
  // pixels show the light background and the items' text, the same in two
  // captures in a row.
  std::optional<WindowInfo> wait_menu() {
    std::optional<WindowInfo> menu;
    poll_until(Deadline(10s), [&] { return (menu = shown_menu()).has_value(); });
    if (!menu) return menu;
    std::optional<Screenshot> last;
    poll_until(Deadline(10s), [&] {
      auto shot = x_->capture(menu->x, menu->y, menu->width, menu->height);
      const bool same = shot && last && shot->pixels == last->pixels;
      last = std::move(shot);
      return same && drawn(*last);
    });
    return menu;
  }
  // The ids of all the shell's X windows, shown or not. A menu that is only
  // hidden keeps its window; a destroyed one takes it along.
  std::set<unsigned long> window_ids() {
    std::set<unsigned long> ids;
    for (const auto& w : x_->windows_of(shell_->pid())) ids.insert(w.id);
    return ids;
  }
  ::testing::AssertionResult gone(unsigned long id) {
    if (poll_until(Deadline(10s), [&] { return !window_ids().contains(id); })) {
      return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "the menu's X window " << id << " is still there";
  }

  // Clicks the menu bar of `window` at `x` from its left edge and waits for
  // the menu that opens.
  std::optional<WindowInfo> open_bar_menu(const WindowInfo& window, int bar, int x) {
    if (!poll_until(Deadline(10s), [&] { return !shown_menu(); })) return std::nullopt;
    if (!click(window.x + x, window.y + bar / 2)) return std::nullopt;
    return wait_menu();
  }
  // Makes `menu` the main window's menu bar and opens its first menu: that
  // menu's window and a screenshot of it, or nothing (the reason failed).
  std::optional<std::pair<WindowInfo, Screenshot>> open_first_bar_menu(std::uint64_t menu) {
    EXPECT_EQ(main_call("plugin:menu|set_as_window_menu", {{"rid", menu}, {"window", nullptr}}),
              kNull);
    const int bar = wait_bar(main_.height);
    EXPECT_GT(bar, 10);
    if (bar <= 10) return std::nullopt;
    auto opened = open_bar_menu(main_, bar, 15);
    EXPECT_TRUE(opened) << "no menu opened from the bar";
    if (!opened) return std::nullopt;
    auto shot = x_->capture(opened->x, opened->y, opened->width, opened->height);
    EXPECT_TRUE(shot) << "no screenshot of the menu";
    if (!shot) return std::nullopt;
    return std::pair(std::move(*opened), std::move(*shot));
  }
  // Opens a second window of 640 x 480 under `label` on the game page
  // `path`, and waits for its page and its X window (kept in game_).
  void open_game(const std::string& path, const std::string& label) {
    EXPECT_EQ(main_call("kavro_open_window", {{"url", "https://app.kavro.io/game/" + path},
                                              {"label", label},
                                              {"width", 640},
                                              {"height", 480}}),
              kNull);
    ASSERT_TRUE(svc().wait_report(label_is("game"), 30s));
    E2E_ASSIGN_OR_FAIL(other, x_->wait_top_level(shell_->pid(), 30s, [&](const WindowInfo& w) {
      return w.id != main_.id;
    }));
    game_ = std::move(other);
  }
  ::testing::AssertionResult close_menu() {
    if (auto pressed = xdotool({"key", "Escape"}); !pressed) return pressed;
    if (!poll_until(Deadline(10s), [&] { return !shown_menu(); }))
      return ::testing::AssertionFailure() << "the menu stays open";
    return ::testing::AssertionSuccess();
  }

  int wait_bar(int full) {
    int seen = -1;
    poll_until(
        Deadline(10s),
        [&] {
          json h = eval("/app/quillet", "window.innerHeight");
          seen = h.is_number_integer() ? h.get<int>() : -1;
          return seen > 0 && seen < full;
        },
        100ms);
    return seen > 0 ? full - seen : -1;
  }

  // How many reports under `label` the service has had.
  std::size_t reports_of(const std::string& label) {
    std::size_t n = 0;
    for (const auto& r : svc().reports()) n += r.body.value("label", "") == label;
    return n;
  }
  // The last report under `label`, or null.
  json last_of(const std::string& label) {
    json last;
    for (const auto& r : svc().reports()) {
      if (r.body.value("label", "") == label) last = r.body;
    }
    return last;
  }
  // Waits for the `count`-th report under `label`, then a second more for
  // any further one; the number there was.
  std::size_t settled_reports(const std::string& label, std::size_t count) {
    poll_until(Deadline(10s), [&] { return reports_of(label) >= count; });
    std::this_thread::sleep_for(1s);
    return reports_of(label);
  }

  std::uint64_t new_menu(const json& options, const json& handler) {
    json made = main_call("plugin:menu|new",
                          {{"kind", "Menu"}, {"options", options}, {"handler", handler}});
    return made.contains("ok") ? made["ok"][0].get<std::uint64_t>() : 0;
  }
  std::uint64_t item(std::uint64_t menu, const std::string& id) {
    json got = main_call("plugin:menu|get", {{"rid", menu}, {"kind", "Menu"}, {"id", id}});
    return got.contains("ok") && got["ok"].is_array() ? got["ok"][0].get<std::uint64_t>() : 0;
  }

  WindowInfo game_;
};

using GroupsMenuInputTest = MenuInputFixture;

TEST_F(GroupsMenuInputTest, AContextMenuWithoutAPositionShowsAtThePointer) {
  ASSERT_NO_FATAL_FAILURE(start());
  json handler = eval("/app/quillet", "window.__handler('chosen')");
  ASSERT_TRUE(handler.is_number()) << handler;
  const std::uint64_t menu = new_menu(
      {{"items", {{{"id", "first"}, {"text", "First"}}, {{"id", "second"}, {"text", "Second"}}}}},
      handler);
  ASSERT_TRUE(menu);
  const json popup = {{"rid", menu}, {"kind", "Menu"}, {"window", nullptr}, {"at", nullptr}};
  const std::set<unsigned long> before = window_ids();

  // The pointer rests over the page; the menu opens under it.
  const int px = main_.x + 300, py = main_.y + 200;
  ASSERT_TRUE(xdotool({"mousemove", std::to_string(px), std::to_string(py)}));
  EXPECT_EQ(main_call("plugin:menu|popup", popup), kNull);
  auto shown = wait_menu();
  ASSERT_TRUE(shown) << "no menu appeared at the pointer\n" << shell_->describe();
  EXPECT_LE(std::abs(shown->x - px), 8) << shown->describe();
  EXPECT_LE(std::abs(shown->y - py), 8) << shown->describe();
  // Chosen, the item reaches the page once, and the menu's window goes.
  ASSERT_TRUE(click(shown->x + shown->width / 2, shown->y + shown->height * 3 / 4));
  EXPECT_EQ(settled_reports("chosen", 1), 1u);
  EXPECT_EQ(last_of("chosen")["id"], "second");
  EXPECT_TRUE(gone(shown->id));

  // Dismissed without a choice, it goes too: nothing of it is left.
  ASSERT_TRUE(xdotool({"mousemove", std::to_string(px + 100), std::to_string(py + 50)}));
  EXPECT_EQ(main_call("plugin:menu|popup", popup), kNull);
  shown = wait_menu();
  ASSERT_TRUE(shown) << shell_->describe();
  EXPECT_LE(std::abs(shown->x - (px + 100)), 8) << shown->describe();
  ASSERT_TRUE(close_menu());
  EXPECT_TRUE(gone(shown->id));
  EXPECT_EQ(reports_of("chosen"), 1u);
  EXPECT_TRUE(poll_until(Deadline(10s), [&] { return window_ids() == before; }));

  // A menu without items shows nothing; a closed one is an error; the
  // shell answers on.
  json empty = main_call("plugin:menu|new", {{"kind", "Menu"}, {"options", json::object()}});
  ASSERT_TRUE(empty.contains("ok")) << empty;
  EXPECT_EQ(
      main_call("plugin:menu|popup",
                {{"rid", empty["ok"][0]}, {"kind", "Menu"}, {"window", nullptr}, {"at", nullptr}}),
      kNull);
  std::this_thread::sleep_for(1s);
  EXPECT_FALSE(shown_menu());
  EXPECT_EQ(main_call("plugin:resources|close", {{"rid", menu}}), kNull);
  EXPECT_EQ(main_call("plugin:menu|popup", popup),
            err("resource id " + std::to_string(menu) + " not found"));
  EXPECT_FALSE(shown_menu());
  EXPECT_TRUE(main_call("plugin:app|version").contains("ok"));
  EXPECT_TRUE(poll_until(Deadline(10s), [&] { return window_ids() == before; }));
}

TEST_F(GroupsMenuInputTest, AContextMenuGoesWithItsWindow) {
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_NO_FATAL_FAILURE(open_game("ctx", "private-ctx"));
  const WindowInfo other = game_;
  json made = call("/game/ctx", "plugin:menu|new",
                   {{"kind", "Menu"}, {"options", {{"items", {{{"text", "Stay"}}}}}}});
  ASSERT_TRUE(made.contains("ok")) << made;
  for (const json& at : {json(nullptr), json({{"x", 50}, {"y", 50}})}) {
    SCOPED_TRACE(at.dump());
    ASSERT_TRUE(
        xdotool({"mousemove", std::to_string(other.x + 100), std::to_string(other.y + 100)}));
    EXPECT_EQ(call("/game/ctx", "plugin:menu|popup",
                   {{"rid", made["ok"][0]}, {"kind", "Menu"}, {"window", nullptr}, {"at", at}}),
              kNull);
    auto shown = wait_menu();
    ASSERT_TRUE(shown) << shell_->describe();
    ASSERT_TRUE(close_menu());
    EXPECT_TRUE(gone(shown->id));
  }
  // Open when its page closes the window, the menu goes with it.
  EXPECT_EQ(call("/game/ctx", "plugin:menu|popup",
                 {{"rid", made["ok"][0]},
                  {"kind", "Menu"},
                  {"window", nullptr},
                  {"at", {{"x", 50}, {"y", 50}}}}),
            kNull);
  auto shown = wait_menu();
  ASSERT_TRUE(shown) << shell_->describe();
  ASSERT_EQ(eval("/game/ctx",
                 "setTimeout(() => window.__calls('bye', [['kavro_window_ctl', {op: 'close'}]]), "
                 "300), 1"),
            json(1));
  EXPECT_TRUE(poll_until(Deadline(15s), [&] {
    auto ids = window_ids();
    return !ids.contains(other.id);
  }));
  EXPECT_TRUE(gone(shown->id));
  EXPECT_TRUE(main_call("plugin:app|version").contains("ok"));
}

TEST_F(GroupsMenuInputTest, AMenuBarAcceleratorIsDrawnAndPressedInItsWindowOnly) {
  ASSERT_NO_FATAL_FAILURE(start());
  json handler = eval("/app/quillet", "window.__handler('pressed')");
  ASSERT_TRUE(handler.is_number()) << handler;
  const std::uint64_t menu =
      new_menu({{"items",
                 {{{"text", "File"},
                   {"items",
                    {{{"id", "save"}, {"text", "Save"}, {"accelerator", "Ctrl+S"}},
                     {{"id", "plain"}, {"text", "Plain"}}}}}}}},
               handler);
  ASSERT_TRUE(menu);
  const std::uint64_t plain = item(menu, "plain");
  ASSERT_TRUE(plain);

  // The shortcut is drawn at the right of its item, and not of the other.
  auto opened = open_first_bar_menu(menu);
  ASSERT_TRUE(opened);
  const WindowInfo* file = &opened->first;
  const Screenshot* shot = &opened->second;
  const int right = shot->width * 3 / 5;
  EXPECT_GT(count_in(*shot, band(*shot, 0, 2), right, shot->width - 4, ink), 20)
      << file->describe();
  EXPECT_EQ(count_in(*shot, band(*shot, 1, 2), right, shot->width - 4, ink), 0) << file->describe();
  ASSERT_TRUE(close_menu());

  // Pressed in the window, it runs the item once, as a click does.
  ASSERT_TRUE(press_in(main_, "ctrl+s"));
  EXPECT_EQ(settled_reports("pressed", 1), 1u);
  EXPECT_EQ(last_of("pressed")["id"], "save");

  // Not in a window without that menu.
  ASSERT_NO_FATAL_FAILURE(open_game("keys", "private-keys"));
  const WindowInfo other = game_;
  ASSERT_TRUE(press_in(other, "ctrl+s"));
  EXPECT_EQ(settled_reports("pressed", 1), 1u);

  // The app menu's accelerators work in each window that shows it, and not
  // in the main window, which shows its own menu.
  const std::uint64_t app = new_menu(
      {{"items",
        {{{"text", "Go"},
          {"items", {{{"id", "keep"}, {"text", "Keep"}, {"accelerator", "CmdOrCtrl+K"}}}}}}}},
      handler);
  ASSERT_TRUE(app);
  EXPECT_EQ(main_call("plugin:menu|set_as_app_menu", {{"rid", app}}), kNull);
  EXPECT_TRUE(poll_until(Deadline(10s), [&] {
    json h = eval("/game/keys", "window.innerHeight");
    return h.is_number_integer() && h.get<int>() < 480;
  }));
  ASSERT_TRUE(press_in(other, "ctrl+k"));
  EXPECT_EQ(settled_reports("pressed", 2), 2u);
  EXPECT_EQ(last_of("pressed")["id"], "keep");
  ASSERT_TRUE(press_in(main_, "ctrl+k"));
  EXPECT_EQ(settled_reports("pressed", 2), 2u);

  // A shortcut set later works at once; one that cannot be read is taken,
  // said once on standard error, and otherwise ignored.
  EXPECT_EQ(main_call("plugin:menu|set_accelerator",
                      {{"rid", plain}, {"kind", "MenuItem"}, {"accelerator", "Ctrl+Shift+P"}}),
            kNull);
  ASSERT_TRUE(press_in(main_, "ctrl+shift+p"));
  EXPECT_EQ(settled_reports("pressed", 3), 3u);
  EXPECT_EQ(last_of("pressed")["id"], "plain");
  for (const std::string& bad :
       {std::string("Hyper+P"), std::string("Ctrl+"), std::string(10000, 'A')}) {
    EXPECT_EQ(main_call("plugin:menu|set_accelerator",
                        {{"rid", plain}, {"kind", "MenuItem"}, {"accelerator", bad}}),
              kNull);
  }
  ASSERT_TRUE(press_in(main_, "ctrl+shift+p"));
  EXPECT_EQ(settled_reports("pressed", 3), 3u);
  const std::string err = shell_->stderr_text();
  auto lines_with = [&](const std::string& text) {
    std::size_t n = 0;
    for (std::size_t at = err.find(text); at != std::string::npos; at = err.find(text, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(lines_with("menu: accelerator \"Hyper+P\" ignored: unknown modifier `Hyper`\n"), 1u)
      << err;
  EXPECT_EQ(lines_with("menu: accelerator \"Ctrl+\" ignored: no key after the last \"+\"\n"), 1u)
      << err;
  EXPECT_EQ(lines_with("menu: accelerator \"" + std::string(40, 'A') +
                       "\"... (10000 bytes) ignored: longer than 100 bytes\n"),
            1u)
      << err;
  EXPECT_EQ(lines_with("menu: accelerator"), 3u) << err;
  EXPECT_TRUE(main_call("plugin:app|version").contains("ok"));
}

TEST_F(GroupsMenuInputTest, AnItemIconFromAnImageIsDrawnBeforeItsText) {
  ASSERT_NO_FATAL_FAILURE(start());
  json pixels = json::array();
  for (int i = 0; i < 16 * 16; ++i) pixels.insert(pixels.end(), {255, 0, 0, 255});
  json image = main_call("plugin:image|new", {{"rgba", pixels}, {"width", 16}, {"height", 16}});
  ASSERT_TRUE(image.contains("ok")) << image;
  const std::uint64_t rid = image["ok"];
  const std::uint64_t menu = new_menu(
      {{"items",
        {{{"text", "Tools"},
          {"items",
           {{{"id", "red"}, {"text", "Red"}, {"icon", rid}},
            {{"id", "named"}, {"text", "Named"}, {"icon", "no-such-icon-in-any-theme"}}}}}}}},
      nullptr);
  ASSERT_TRUE(menu);

  auto opened = open_first_bar_menu(menu);
  ASSERT_TRUE(opened);
  const WindowInfo* tools = &opened->first;
  const Screenshot* shot = &opened->second;
  const Band first = band(*shot, 0, 2);
  // The red square stands left of the item's text; an icon name the theme
  // does not know draws nothing.
  int red_right = -1, ink_left = shot->width;
  for (int y = first.top; y < first.bottom; ++y) {
    for (int x = 0; x < shot->width; ++x) {
      if (red(shot->at(x, y))) red_right = std::max(red_right, x);
      if (ink(shot->at(x, y))) ink_left = std::min(ink_left, x);
    }
  }
  EXPECT_GT(count_in(*shot, first, 0, shot->width, red), 100) << tools->describe();
  EXPECT_LT(red_right, ink_left) << tools->describe();
  EXPECT_EQ(count_in(*shot, band(*shot, 1, 2), 0, shot->width, red), 0);
  EXPECT_GT(count_in(*shot, band(*shot, 1, 2), 0, shot->width, ink), 0);
  ASSERT_TRUE(close_menu());

  // A closed image cannot be an icon; the item keeps the one it has.
  const std::uint64_t named = item(menu, "named");
  EXPECT_EQ(main_call("plugin:resources|close", {{"rid", rid}}), kNull);
  EXPECT_EQ(main_call("plugin:menu|set_icon", {{"rid", named}, {"kind", "Icon"}, {"icon", rid}}),
            err("resource id " + std::to_string(rid) + " not found"));
  EXPECT_EQ(main_call("plugin:menu|set_icon", {{"rid", named}, {"kind", "Icon"}, {"icon", 12345}}),
            err("resource id 12345 not found"));
  EXPECT_TRUE(main_call("plugin:app|version").contains("ok"));
}

}  // namespace
}  // namespace e2e

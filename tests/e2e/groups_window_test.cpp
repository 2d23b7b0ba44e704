// Whole-program tests of the framework's window, menu and path groups, called
// from the panel page in the real shell: window, monitor and cursor state as
// the X server has it, the maximize toggle of drag regions pressed with a
// real pointer (xdotool), context menus shown and clicked, and paths of the
// shell's own directories. No window manager runs under Xvfb: maximizing
// shows as the request the shell sends for it, and the test plays the
// window manager's part by writing _NET_WM_STATE itself (xprop).
#include <algorithm>
#include <cstdio>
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

// A page with a drag region across its top (80 px, with a child element),
// a plain area below it (200 to 280 px), a count of the presses that reach
// the page's own first listener (on the window, capturing), and helpers for
// the test:
//   __calls(tag, [[name, args], ...]) makes the calls one after another and
//     reports {label: tag, results: [{ok: value} or {err: text}, ...]};
//   __handler(tag) makes a page callback that reports {label: tag, id}.
std::string group_page(std::string_view label) {
  return sequential_calls_page(label, R"js(<style>
html, body { margin: 0; }
#drag { position: fixed; left: 0; top: 0; width: 100%; height: 80px; background: #ccd; }
#free { position: fixed; left: 0; top: 200px; width: 100%; height: 80px; background: #dcc; }
</style></head><body>
<div id="drag" data-fw-drag-region><span id="inner">a drag region</span></div>
<div id="free">not a drag region</div>
<script>
window.addEventListener('mousedown', function (e) {
  window.__pressed++;
  window.__lastPress = e.target.id;
}, true);
</script></body></html>
)js",
                               "\nwindow.__pressed = 0;\n");
}

const json kNull = ok(nullptr);

class GroupsFixture : public PointerShellTest {
 protected:
  void SetUp() override {
    PointerShellTest::SetUp();
    if (IsSkipped()) return;
    xprop_ = find_program("xprop");
    if (!xprop_) GTEST_SKIP() << "xprop (x11-utils) is needed";
  }

  void start() { start_watched(group_page); }

  // The pointer, moved and pressed as a user would.
  ::testing::AssertionResult press(int x, int y, int times) {
    return xdotool({"mousemove", std::to_string(x), std::to_string(y), "sleep", "0.2", "click",
                    "--repeat", std::to_string(times), "--delay", "60", "1"});
  }

  // Writes the window's _NET_WM_STATE as a window manager would (empty:
  // removes it).
  ::testing::AssertionResult set_wm_state(unsigned long id, const std::string& atoms) {
    char hex[32];
    std::snprintf(hex, sizeof hex, "0x%lx", id);
    std::vector<std::string> args = {"-id", hex};
    if (atoms.empty()) {
      args.insert(args.end(), {"-remove", "_NET_WM_STATE"});
    } else {
      args.insert(args.end(), {"-f", "_NET_WM_STATE", "32a", "-set", "_NET_WM_STATE", atoms});
    }
    auto run = run_program(ShellOptions(*xprop_, std::move(args)), Deadline(15s));
    if (!run) return ::testing::AssertionFailure() << run.error();
    if (!run->status.ok()) return ::testing::AssertionFailure() << "xprop: " << run->err;
    return ::testing::AssertionSuccess();
  }

  // The _NET_WM_STATE requests for window `id` from `from` on, as
  // "action STATE" texts.
  std::vector<std::string> requests_for(unsigned long id, std::size_t from = 0) {
    std::vector<std::string> out;
    auto all = x_->state_requests();
    for (std::size_t i = from; i < all.size(); ++i) {
      if (all[i].window != id) continue;
      for (const auto& s : all[i].states) out.push_back(all[i].action + " " + s);
    }
    return out;
  }
  bool saw_request(unsigned long id, std::size_t from, const std::string& want) {
    return poll_until(Deadline(10s), [&] {
      auto seen = requests_for(id, from);
      return std::ranges::find(seen, want) != seen.end();
    });
  }

  std::optional<std::filesystem::path> xprop_;
};

using GroupsWindowTest = GroupsFixture;

TEST_F(GroupsWindowTest, QueriesReadTheWindowTheScreenAndThePointer) {
  ASSERT_NO_FATAL_FAILURE(start());
  const WindowInfo& w = main_;
  const json position = {{"x", w.x}, {"y", w.y}};
  const json size = {{"width", w.width}, {"height", w.height}};
  // The main window opens maximized, with a frame (no window manager draws
  // one here, so inner and outer agree).
  const std::vector<std::pair<std::string, json>> queries = {
      {"plugin:window|get_all_windows", json::object()},
      {"plugin:window|inner_size", {{"label", "main"}}},
      {"plugin:window|outer_size", {{"label", "main"}}},
      {"plugin:window|inner_position", {{"label", "main"}}},
      {"plugin:window|outer_position", {{"label", "main"}}},
      {"plugin:window|scale_factor", {{"label", "main"}}},
      {"plugin:window|title", {{"label", "main"}}},
      {"plugin:window|is_maximized", {{"label", "main"}}},
      {"plugin:window|is_fullscreen", {{"label", "main"}}},
      {"plugin:window|is_minimized", {{"label", "main"}}},
      {"plugin:window|is_decorated", {{"label", "main"}}},
      {"plugin:window|is_resizable", {{"label", "main"}}},
      {"plugin:window|is_visible", {{"label", "main"}}},
      {"plugin:window|is_closable", {{"label", "main"}}},
      {"plugin:window|is_enabled", {{"label", "main"}}},
      {"plugin:window|is_always_on_top", {{"label", "main"}}},
      {"plugin:window|inner_size", json::object()},  // the calling window
      {"plugin:window|inner_size", {{"label", "nope"}}},
      {"plugin:window|activity_name", {{"label", "main"}}},
  };
  const std::vector<json> want = {ok({"main"}),
                                  ok(size),
                                  ok(size),
                                  ok(position),
                                  ok(position),
                                  ok(1),
                                  ok(w.title),
                                  ok(true),
                                  ok(false),
                                  ok(false),
                                  ok(true),
                                  ok(true),
                                  ok(true),
                                  ok(true),
                                  ok(true),
                                  ok(false),
                                  ok(size),
                                  err("window `nope` not found"),
                                  err("activity_name: windows have none on this desktop platform")};
  auto got = calls("/app/quillet", queries);
  ASSERT_EQ(got.size(), want.size()) << json(got);
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(got[i], want[i]) << queries[i].first;
  // Focus follows the X server's input focus.
  EXPECT_EQ(main_call("kavro_window_ctl", {{"op", "front"}}), kNull);
  ASSERT_TRUE(
      x_->wait_top_level(shell_->pid(), 20s, [](const WindowInfo& i) { return i.focused; }));
  EXPECT_TRUE(
      poll_until(Deadline(10s), [&] { return main_call("plugin:window|is_focused") == ok(true); }));
  json theme = main_call("plugin:window|theme", {{"label", "main"}});
  EXPECT_TRUE(theme == ok("light") || theme == ok("dark")) << theme;

  // The one screen of 1280 x 800.
  auto monitors =
      calls("/app/quillet", {{"plugin:window|primary_monitor", json::object()},
                             {"plugin:window|current_monitor", json::object()},
                             {"plugin:window|available_monitors", json::object()},
                             {"plugin:window|monitor_from_point", {{"x", 1279}, {"y", 799.5}}},
                             {"plugin:window|monitor_from_point", {{"x", 1280}, {"y", 10}}},
                             {"plugin:window|monitor_from_point", {{"x", 10}}}});
  ASSERT_EQ(monitors.size(), 6u) << json(monitors);
  const json& screen = monitors[0]["ok"];
  ASSERT_TRUE(screen.is_object()) << monitors[0];
  EXPECT_EQ(screen["scaleFactor"], 1);
  EXPECT_EQ(screen["position"], json({{"x", 0}, {"y", 0}}));
  EXPECT_EQ(screen["size"], json({{"width", 1280}, {"height", 800}}));
  EXPECT_EQ(screen["workArea"]["size"], json({{"width", 1280}, {"height", 800}}));
  EXPECT_TRUE(screen["name"].is_string() || screen["name"].is_null()) << screen;
  EXPECT_EQ(monitors[1], ok(screen));
  EXPECT_EQ(monitors[2], ok(json::array({screen})));
  EXPECT_EQ(monitors[3], ok(screen));
  EXPECT_EQ(monitors[4], kNull);
  EXPECT_EQ(monitors[5], err("invalid args `y` for command `plugin:window|monitor_from_point`: "
                             "command plugin:window|monitor_from_point missing required key y"));

  for (auto [x, y] : {std::pair{321, 123}, std::pair{1279, 0}}) {
    ASSERT_TRUE(xdotool({"mousemove", "--sync", std::to_string(x), std::to_string(y)}));
    EXPECT_EQ(main_call("plugin:window|cursor_position"), ok({{"x", x}, {"y", y}}));
  }
}

TEST_F(GroupsWindowTest, TheInnerSizeIsTheWebViewsBelowAMenuBar) {
  ASSERT_NO_FATAL_FAILURE(start());
  const std::string viewport =
      "JSON.stringify({width: Math.round(innerWidth * devicePixelRatio),"
      " height: Math.round(innerHeight * devicePixelRatio)})";
  auto view = [&] { return json::parse(eval("/app/quillet", viewport).get<std::string>()); };
  const json full = view();
  json made = main_call(
      "plugin:menu|new",
      {{"kind", "Menu"}, {"options", {{"items", {{{"text", "File"}, {"items", json::array()}}}}}}});
  ASSERT_TRUE(made.contains("ok")) << made;
  EXPECT_EQ(main_call("plugin:menu|set_as_window_menu", {{"rid", made["ok"][0]}}), kNull);
  json below;
  ASSERT_TRUE(poll_until(Deadline(10s), [&] {
    below = view();
    return below["height"] < full["height"];
  })) << full;
  // The window keeps its size; its client area is what the web view has,
  // from where it starts.
  auto got = calls("/app/quillet", {{"plugin:window|inner_size", json::object()},
                                    {"plugin:webview|webview_size", json::object()},
                                    {"plugin:window|outer_size", json::object()}});
  ASSERT_EQ(got.size(), 3u) << json(got);
  EXPECT_EQ(got[0], ok(below));
  EXPECT_EQ(got[1], ok(below));
  EXPECT_EQ(got[2], ok({{"width", main_.width}, {"height", main_.height}}));
}

TEST_F(GroupsWindowTest, EveryOperationThatChangesAWindowIsRefused) {
  ASSERT_NO_FATAL_FAILURE(start());
  const std::string title = main_.title;
  const std::pair<std::string, json> changes[] = {
      {"set_size",
       {{"label", "main"}, {"value", {{"Physical", {{"width", 400}, {"height", 300}}}}}}},
      {"set_title", {{"label", "main"}, {"value", "changed"}}},
      {"close", {{"label", "main"}}},
      {"destroy", {{"label", "main"}}},
      {"hide", {{"label", "main"}}},
      {"minimize", {{"label", "main"}}},
      {"unmaximize", {{"label", "main"}}},
      {"toggle_maximize", {{"label", "main"}}},
      {"set_fullscreen", {{"label", "main"}, {"value", true}}},
      {"set_decorations", {{"label", "main"}, {"value", false}}},
      {"show", {{"label", "main"}}},
      {"start_dragging", json::object()},
      {"create", {{"options", {{"label", "x"}}}}},
  };
  std::vector<std::pair<std::string, json>> list;
  for (const auto& [op, args] : changes) list.emplace_back("plugin:window|" + op, args);
  const std::size_t mark = x_->state_requests().size();
  auto got = calls("/app/quillet", list);
  ASSERT_EQ(got.size(), list.size()) << json(got);
  for (std::size_t i = 0; i < list.size(); ++i) EXPECT_EQ(got[i], refused(list[i].first));

  // Nothing happened to the window. (GTK sends "remove HIDDEN" of its own
  // once the window is first shown; that one may come late.)
  std::this_thread::sleep_for(500ms);
  auto after = requests_for(main_.id, mark);
  std::erase(after, "remove _NET_WM_STATE_HIDDEN");
  EXPECT_TRUE(after.empty()) << json(after);
  auto now = x_->wait_top_level(shell_->pid(), 5s);
  ASSERT_TRUE(now) << now.error();
  EXPECT_EQ(now->id, main_.id);
  EXPECT_EQ(now->title, title);
  EXPECT_EQ(std::pair(now->width, now->height), std::pair(main_.width, main_.height));
  EXPECT_EQ(main_call("plugin:window|get_all_windows"), ok({"main"}));
}

TEST_F(GroupsWindowTest, DoublePressOnADragRegionTogglesMaximize) {
  ASSERT_NO_FATAL_FAILURE(start());
  const int x = main_.x + 300;
  const int drag_y = main_.y + 40;
  const int free_y = main_.y + 240;
  ASSERT_EQ(main_call("plugin:window|is_maximized"), ok(true));

  // Maximized: a double press asks for the window to be restored.
  std::size_t mark = x_->state_requests().size();
  ASSERT_TRUE(press(x, drag_y, 2));
  EXPECT_TRUE(saw_request(main_.id, mark, "remove _NET_WM_STATE_MAXIMIZED_VERT"))
      << json(requests_for(main_.id, mark));
  // Neither press reached the page, and the page is not selected into.
  EXPECT_EQ(eval("/app/quillet", "window.__pressed"), 0);

  // The window manager restores it; a double press then maximizes it.
  ASSERT_TRUE(set_wm_state(main_.id, ""));
  ASSERT_TRUE(poll_until(Deadline(10s),
                         [&] { return main_call("plugin:window|is_maximized") == ok(false); }));
  mark = x_->state_requests().size();
  ASSERT_TRUE(press(x, main_.y + 60, 2));  // on the region's child element
  EXPECT_TRUE(saw_request(main_.id, mark, "add _NET_WM_STATE_MAXIMIZED_VERT"))
      << json(requests_for(main_.id, mark));
  EXPECT_EQ(eval("/app/quillet", "window.__pressed"), 0);

  // A single press on the region neither toggles nor moves the window; a
  // press outside it is the page's own.
  std::this_thread::sleep_for(1s);  // not part of the double press
  mark = x_->state_requests().size();
  ASSERT_TRUE(press(x, drag_y, 1));
  std::this_thread::sleep_for(1s);  // a toggle that does not come has no event to wait for
  ASSERT_TRUE(press(x, free_y, 1));
  ASSERT_TRUE(poll_until(Deadline(10s), [&] {
    return eval("/app/quillet", "window.__pressed") == 1;
  })) << eval("/app/quillet", "window.__pressed");
  EXPECT_EQ(eval("/app/quillet", "window.__lastPress"), "free");
  EXPECT_TRUE(requests_for(main_.id, mark).empty()) << json(requests_for(main_.id, mark));
  auto still = x_->wait_top_level(shell_->pid(), 5s);
  ASSERT_TRUE(still) << still.error();
  EXPECT_EQ(std::pair(still->x, still->y), std::pair(main_.x, main_.y));

  // The toggle acts on the calling window only, whatever label it is given.
  mark = x_->state_requests().size();
  EXPECT_EQ(main_call("plugin:window|internal_toggle_maximize", {{"label", "elsewhere"}}), kNull);
  EXPECT_TRUE(saw_request(main_.id, mark, "add _NET_WM_STATE_MAXIMIZED_VERT"));
}

TEST_F(GroupsWindowTest, AWindowUnderTheDefaultLabelGetsNoGroupOperation) {
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_EQ(main_call("kavro_open_window", {{"url", "https://app.kavro.io/game/1"}}), kNull);
  ASSERT_TRUE(svc().wait_report(label_is("game"), 30s));
  E2E_ASSIGN_OR_FAIL(game, x_->wait_top_level(shell_->pid(), 20s, [&](const WindowInfo& i) {
    return i.id != main_.id;
  }));
  const std::vector<std::pair<std::string, json>> list = {
      {"plugin:window|inner_size", json::object()},
      {"plugin:window|is_maximized", json::object()},
      {"plugin:window|internal_toggle_maximize", json::object()},
      {"plugin:menu|new", {{"kind", "Menu"}, {"options", json::object()}}},
      {"plugin:menu|create_default", json::object()},
      {"plugin:path|join", {{"paths", {"a", "b"}}}},
      {"plugin:path|resolve_directory", {{"directory", 21}}},
  };
  auto got = calls("/game/1", list);
  ASSERT_EQ(got.size(), list.size()) << json(got);
  for (std::size_t i = 0; i < list.size(); ++i) EXPECT_EQ(got[i], refused(list[i].first));

  // Its drag region does nothing either.
  std::size_t mark = x_->state_requests().size();
  ASSERT_TRUE(press(game.x + 200, game.y + 40, 2));
  std::this_thread::sleep_for(1500ms);
  EXPECT_TRUE(requests_for(game.id, mark).empty()) << json(requests_for(game.id, mark));
  // The main window sees both windows.
  EXPECT_EQ(main_call("plugin:window|get_all_windows"), ok({"kavro-game", "main"}));
}

using GroupsMenuTest = GroupsFixture;

TEST_F(GroupsMenuTest, MenusAreResourcesNamedByIdAndKind) {
  ASSERT_NO_FATAL_FAILURE(start());
  json made =
      main_call("plugin:menu|new",
                {{"kind", "Menu"},
                 {"options",
                  {{"id", "top"},
                   {"items",
                    {{{"id", "open"}, {"text", "Open"}},
                     {{"id", "bold"}, {"text", "Bold"}, {"checked", true}},
                     {{"id", "edit"}, {"text", "Edit"}, {"items", {{{"item", "Copy"}}}}}}}}}});
  ASSERT_TRUE(made.contains("ok")) << made;
  const std::uint64_t menu = made["ok"][0];
  EXPECT_EQ(made["ok"][1], "top");
  json items = main_call("plugin:menu|items", {{"rid", menu}, {"kind", "Menu"}});
  ASSERT_TRUE(items["ok"].is_array() && items["ok"].size() == 3) << items;
  const std::uint64_t open = items["ok"][0][0], bold = items["ok"][1][0], edit = items["ok"][2][0];
  EXPECT_EQ(items["ok"][0], json::array({open, "open", "MenuItem"}));
  EXPECT_EQ(items["ok"][1], json::array({bold, "bold", "Check"}));
  EXPECT_EQ(items["ok"][2], json::array({edit, "edit", "Submenu"}));
  EXPECT_EQ(json::array({open, bold, edit, menu}).size(),
            std::set<std::uint64_t>({open, bold, edit, menu}).size());

  const json m = {{"rid", menu}, {"kind", "Menu"}};
  auto with = [](json base, json more) {
    base.update(more);
    return base;
  };
  const std::vector<std::pair<std::string, json>> list = {
      {"plugin:menu|get", with(m, {{"id", "edit"}})},
      {"plugin:menu|get", with(m, {{"id", "nothing"}})},
      {"plugin:menu|text", {{"rid", open}, {"kind", "MenuItem"}}},
      {"plugin:menu|set_text", {{"rid", open}, {"kind", "MenuItem"}, {"text", "Open…"}}},
      {"plugin:menu|text", {{"rid", open}, {"kind", "MenuItem"}}},
      {"plugin:menu|set_enabled", {{"rid", open}, {"kind", "MenuItem"}, {"enabled", false}}},
      {"plugin:menu|is_enabled", {{"rid", open}, {"kind", "MenuItem"}}},
      {"plugin:menu|is_checked", {{"rid", bold}}},
      {"plugin:menu|set_checked", {{"rid", bold}, {"checked", false}}},
      {"plugin:menu|is_checked", {{"rid", bold}}},
      {"plugin:menu|text", {{"rid", open}, {"kind", "Check"}}},
      {"plugin:menu|is_checked", {{"rid", open}}},
      {"plugin:menu|text", m},
      // An existing item is named by [rid, kind], and its kind must be right.
      {"plugin:menu|append", with(m, {{"items", {{open, "Check"}}}})},
      {"plugin:menu|append", with(m, {{"items", {{menu, "Menu"}}}})},
      {"plugin:menu|insert", with(m, {{"items", {{{"text", "late"}}}}, {"position", 9}})},
      {"plugin:menu|prepend", with(m, {{"items", {{{"id", "first"}, {"text", "First"}}}}})},
      {"plugin:menu|remove", with(m, {{"item", {open, "MenuItem"}}})},
      {"plugin:menu|remove_at", with(m, {{"position", 2}})},
      {"plugin:menu|remove_at", with(m, {{"position", 7}})},
  };
  const std::string on = std::to_string(open);
  const std::vector<json> want = {
      ok({edit, "edit", "Submenu"}),
      kNull,
      ok("Open"),
      kNull,
      ok("Open…"),
      kNull,
      ok(false),
      ok(true),
      kNull,
      ok(false),
      err("resource id " + on + " is not a Check"),
      err("not a Check item"),
      err("a Menu has no text"),
      err("resource id " + on + " is not a Check"),
      err("a menu cannot go inside another one"),
      err("position out of range"),
      kNull,
      kNull,
      ok({edit, "edit", "Submenu"}),
      kNull,
  };
  auto got = calls("/app/quillet", list);
  ASSERT_EQ(got.size(), want.size()) << json(got);
  for (std::size_t i = 0; i < want.size(); ++i)
    EXPECT_EQ(got[i], want[i]) << i << ": " << list[i].second;
  items = main_call("plugin:menu|items", m);
  ASSERT_TRUE(items["ok"].is_array() && items["ok"].size() == 2) << items;
  EXPECT_EQ(items["ok"][0][1], "first");
  EXPECT_EQ(items["ok"][1], json::array({bold, "bold", "Check"}));

  // A submenu cannot stand inside itself, at any depth.
  const json e = {{"rid", edit}, {"kind", "Submenu"}};
  json holder = main_call("plugin:menu|new",
                          {{"kind", "Submenu"}, {"options", {{"items", {{edit, "Submenu"}}}}}});
  ASSERT_TRUE(holder.contains("ok")) << holder;
  const std::uint64_t outer = holder["ok"][0];
  EXPECT_EQ(
      calls("/app/quillet",
            {{"plugin:menu|append", with(e, {{"items", {{edit, "Submenu"}}}})},
             {"plugin:menu|insert",
              with(e, {{"items", {{{"text", "fine"}}, {outer, "Submenu"}}}, {"position", 0}})}}),
      std::vector<json>(2, err("a submenu cannot go inside itself")));

  // A menu holds at most 4096 items, counted at every depth and every place
  // where one stands: here `edit` (one item) stands twice in a submenu that
  // stands twice in the next, and so on. Ten levels hold 3070 items; the
  // eleventh would hold 6142. Two more items in `edit` would stand 2048
  // times more at the top; one fits.
  const json too_many = err("a menu cannot hold more than 4096 items");
  std::uint64_t level = edit;
  for (int i = 1; i <= 11; ++i) {
    json next = main_call(
        "plugin:menu|new",
        {{"kind", "Submenu"}, {"options", {{"items", {{level, "Submenu"}, {level, "Submenu"}}}}}});
    if (i == 11) {
      EXPECT_EQ(next, too_many);
      break;
    }
    ASSERT_TRUE(next.contains("ok")) << i << ": " << next;
    level = next["ok"][0];
  }
  json flat = json::array();
  for (int i = 0; i < 4097; ++i) flat.push_back({{"text", "x"}});
  const std::vector<std::pair<std::string, json>> bounded = {
      {"plugin:menu|append", with(e, {{"items", {{{"text", "a"}}, {{"text", "b"}}}}})},
      {"plugin:menu|items", e},
      {"plugin:menu|append", with(e, {{"items", {{{"id", "deep"}, {"text", "a"}}}}})},
      {"plugin:menu|get", {{"rid", level}, {"kind", "Submenu"}, {"id", "deep"}}},
      {"plugin:menu|get", {{"rid", level}, {"kind", "Submenu"}, {"id", "nothing"}}},
      {"plugin:menu|new", {{"kind", "Menu"}, {"options", {{"items", flat}}}}},
  };
  got = calls("/app/quillet", bounded);
  ASSERT_EQ(got.size(), bounded.size()) << json(got);
  EXPECT_EQ(got[0], too_many);
  EXPECT_TRUE(got[1].contains("ok") && got[1]["ok"].size() == 1) << got[1];
  EXPECT_EQ(got[2], kNull);
  EXPECT_TRUE(got[3].contains("ok") && got[3]["ok"][1] == "deep") << got[3];
  EXPECT_EQ(got[4], kNull);
  EXPECT_EQ(got[5], too_many);

  // Nor may items nest more than 32 levels deep, from above or from inside.
  const json too_deep = err("menu items cannot nest more than 32 levels deep");
  json chain = main_call("plugin:menu|new",
                         {{"kind", "Submenu"}, {"options", {{"items", {{{"text", "leaf"}}}}}}});
  ASSERT_TRUE(chain.contains("ok")) << chain;
  const std::uint64_t bottom = chain["ok"][0];
  std::uint64_t top = bottom;
  for (int depth = 2; depth <= 33; ++depth) {
    json next = main_call("plugin:menu|new",
                          {{"kind", "Submenu"}, {"options", {{"items", {{top, "Submenu"}}}}}});
    if (depth == 33) {
      EXPECT_EQ(next, too_deep);
      break;
    }
    ASSERT_TRUE(next.contains("ok")) << depth << ": " << next;
    top = next["ok"][0];
  }
  EXPECT_EQ(main_call("plugin:menu|append",
                      {{"rid", bottom},
                       {"kind", "Submenu"},
                       {"items", {{{"text", "sub"}, {"items", {{{"text", "x"}}}}}}}}),
            too_deep);

  // A call that fails half-way leaves none of the items it made: the first
  // one's id is free again.
  json bad =
      main_call("plugin:menu|new",
                {{"kind", "Submenu"},
                 {"options", {{"items", {{{"text", "fine"}}, {{"item", "NoSuchAction"}}}}}}});
  EXPECT_EQ(bad, err("unknown predefined menu item `NoSuchAction`"));
  json next = main_call("plugin:menu|new", {{"kind", "MenuItem"}, {"options", {{"text", "x"}}}});
  ASSERT_TRUE(next.contains("ok")) << next;
  const std::uint64_t after = next["ok"][0];
  const std::uint64_t orphan = after - 1;  // the id the failed call's first item got
  EXPECT_EQ(main_call("plugin:menu|text", {{"rid", orphan}}),
            err("resource id " + std::to_string(orphan) + " not found"));
  // Closed through the resources group, a menu is gone.
  EXPECT_EQ(main_call("plugin:resources|close", {{"rid", menu}}), kNull);
  EXPECT_EQ(main_call("plugin:menu|items", m),
            err("resource id " + std::to_string(menu) + " not found"));
}

TEST_F(GroupsMenuTest, APopupItemActivationReachesTheDocumentThatMadeIt) {
  ASSERT_NO_FATAL_FAILURE(start());
  json handler = eval("/app/quillet", "window.__handler('activated')");
  ASSERT_TRUE(handler.is_number()) << handler;
  json made =
      main_call("plugin:menu|new",
                {{"kind", "Menu"},
                 {"options", {{"items", {{{"id", "bold"}, {"text", "Bold"}, {"checked", false}}}}}},
                 {"handler", handler}});
  ASSERT_TRUE(made.contains("ok")) << made;
  const std::uint64_t menu = made["ok"][0];
  json items = main_call("plugin:menu|items", {{"rid", menu}, {"kind", "Menu"}});
  const std::uint64_t bold = items["ok"][0][0];

  // Shown at a point of the page, the menu is a pop-up window of the shell.
  auto popup_and_click = [&]() -> ::testing::AssertionResult {
    auto before = x_->windows_of(shell_->pid());
    json shown = main_call(
        "plugin:menu|popup",
        {{"rid", menu}, {"kind", "Menu"}, {"window", nullptr}, {"at", {{"x", 400}, {"y", 300}}}});
    if (shown != kNull) return ::testing::AssertionFailure() << shown;
    std::optional<WindowInfo> popup;
    poll_until(Deadline(10s), [&] {
      for (const auto& w : x_->windows_of(shell_->pid())) {
        if (w.mapped && w.override_redirect && w.width > 10 && w.height > 10) popup = w;
      }
      return popup.has_value();
    });
    if (!popup) return ::testing::AssertionFailure() << "no menu window appeared";
    // At the point asked for, from the web view's corner.
    if (std::abs(popup->x - (main_.x + 400)) > 8 || std::abs(popup->y - (main_.y + 300)) > 8) {
      return ::testing::AssertionFailure() << "menu at " << popup->describe();
    }
    return press(popup->x + popup->width / 2, popup->y + popup->height / 2, 1);
  };
  ASSERT_TRUE(popup_and_click());
  auto activated = svc().wait_report(label_is("activated"), 15s);
  ASSERT_TRUE(activated) << activated.error();
  EXPECT_EQ((*activated)["id"], "bold");
  EXPECT_EQ(main_call("plugin:menu|is_checked", {{"rid", bold}}), ok(true));

  // After a reload the page's callback ids name other functions, and the
  // old document's menu went with it: the new document cannot show it, and
  // nothing of it reaches the new document's callbacks.
  svc().reset();
  svc().set_page("/app/quillet", group_page("panel"));
  ASSERT_FALSE(eval("/app/quillet", "location.reload(), 1").contains("eval"));
  ASSERT_TRUE(svc().wait_report(label_is("panel"), 30s));
  json again = eval("/app/quillet", "window.__handler('stale')");
  ASSERT_EQ(again, handler);  // the same id, in the new document
  EXPECT_EQ(
      main_call(
          "plugin:menu|popup",
          {{"rid", menu}, {"kind", "Menu"}, {"window", nullptr}, {"at", {{"x", 400}, {"y", 300}}}}),
      err("resource id " + std::to_string(menu) + " not found"));
  EXPECT_EQ(main_call("plugin:menu|is_checked", {{"rid", bold}}),
            err("resource id " + std::to_string(bold) + " not found"));
  std::this_thread::sleep_for(1s);
  EXPECT_FALSE(svc().wait_report(label_is("stale"), 1ms));
}

using GroupsPathTest = GroupsFixture;

TEST_F(GroupsPathTest, PathsOfTheShellsOwnDirectories) {
  ASSERT_NO_FATAL_FAILURE(start());
  const auto& env = shell_->start_env();
  const std::string id = "io.kavro.desktop.quillet";
  const std::string data = env.at("XDG_DATA_HOME");
  const std::vector<std::pair<std::string, json>> list = {
      {"plugin:path|resolve_directory", {{"directory", 14}}},
      {"plugin:path|resolve_directory", {{"directory", 14}, {"path", "a/./b/"}}},
      {"plugin:path|resolve_directory", {{"directory", 14}, {"path", "../other/x"}}},
      {"plugin:path|resolve_directory", {{"directory", 13}, {"path", nullptr}}},
      {"plugin:path|resolve_directory", {{"directory", 16}}},
      {"plugin:path|resolve_directory", {{"directory", 21}}},
      {"plugin:path|resolve_directory", {{"directory", 22}}},
      {"plugin:path|resolve_directory", {{"directory", 1}}},
      {"plugin:path|resolve_directory", {{"directory", 24}}},
      {"plugin:path|resolve_directory", {{"directory", "Home"}}},
      {"plugin:path|join", {{"paths", {"/a", "b", "../c/"}}}},
      {"plugin:path|normalize", {{"path", "a//b/../c"}}},
      {"plugin:path|dirname", {{"path", "/a/b.txt"}}},
      {"plugin:path|basename", {{"path", "/a/b.txt"}, {"ext", ".txt"}}},
      {"plugin:path|extname", {{"path", "/a/b.txt"}}},
      {"plugin:path|is_absolute", {{"path", "a/b"}}},
      {"plugin:path|resolve", {{"paths", {"x", "/r", "s"}}}},
      {"plugin:path|join", {{"paths", "a"}}},
  };
  const std::vector<json> want = {
      ok(data + "/" + id),
      ok(data + "/" + id + "/a/b/"),
      err("the path `../other/x` leads out of the AppData directory"),
      ok(env.at("XDG_CONFIG_HOME") + "/" + id),
      ok(env.at("XDG_CACHE_HOME") + "/" + id),
      ok(env.at("HOME")),
      ok(env.at("XDG_RUNTIME_DIR")),
      err("the Audio directory is not known on this desktop"),  // no user-dirs.dirs
      err("unknown base directory code 24"),
      err("invalid args `directory` for command `plugin:path|resolve_directory`: invalid type: "
          "string \"Home\", expected u64"),
      ok("/a/c/"),
      ok("a/c"),
      ok("/a"),
      ok("b"),
      ok(".txt"),
      ok(false),
      ok("/r/s"),
      err("invalid args `paths` for command `plugin:path|join`: expected a list of texts"),
  };
  auto got = calls("/app/quillet", list);
  ASSERT_EQ(got.size(), want.size()) << json(got);
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(got[i], want[i]) << list[i].second;
}

}  // namespace
}  // namespace e2e

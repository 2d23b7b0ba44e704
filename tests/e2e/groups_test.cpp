// Whole-program tests of the framework's operation groups that pages call as
// "plugin:<group>|<operation>" (app, event, image, resources, webview, and the
// tray group that is not registered), made from real pages in the shell's
// real web views: what each granted operation answers, which names stop at
// the access test, at the group lookup or at the operation lookup, how the
// window label and the page's origin decide, and page events between pages
// and windows through the page API's listen, unlisten, emit and emitTo.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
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
namespace fs = std::filesystem;

// A page with nothing of its own: the tests drive it through the inspector.
constexpr std::string_view kBlankPage =
    "<!doctype html><html><head><meta charset=\"utf-8\"></head><body></body></html>";

// The script for a page that makes the calls of `calls` (a JSON array of
// [name, args]) one after another and gives their outcomes in order.
std::string calls_body(const json& calls) {
  return "var calls = " + calls.dump() + R"js(;
    var out = [];
    for (var i = 0; i < calls.length; i++) {
      try {
        var v = await __FW__.invoke(calls[i][0], calls[i][1]);
        out.push({ok: v === undefined ? null : v});
      } catch (e) {
        out.push({err: String(e)});
      }
    }
    return out;)js";
}

json outcomes_of(const std::vector<json>& outcomes) {
  return json(outcomes);
}

// Each granted name of the four groups, and of the tray and web-view groups,
// with the arguments the page API sends.
const std::vector<std::pair<std::string, json>>& granted_calls() {
  static const std::vector<std::pair<std::string, json>> calls = {
      {"plugin:app|version", json::object()},
      {"plugin:app|name", json::object()},
      {"plugin:app|framework_version", json::object()},
      {"plugin:app|identifier", json::object()},
      {"plugin:app|bundle_type", json::object()},
      {"plugin:app|register_listener", {{"event", "back-button"}, {"handler", 1}}},
      {"plugin:app|remove_listener", {{"event", "back-button"}, {"channelId", 1}}},
      {"plugin:app|supports_multiple_windows", json::object()},
      {"plugin:event|listen", {{"event", "e2e:x"}, {"target", {{"kind", "Any"}}}, {"handler", 1}}},
      {"plugin:event|unlisten", {{"event", "e2e:x"}, {"eventId", 1}}},
      {"plugin:event|emit", {{"event", "e2e:x"}, {"payload", 1}}},
      {"plugin:event|emit_to", {{"target", "main"}, {"event", "e2e:x"}, {"payload", 1}}},
      {"plugin:image|new", {{"rgba", {1, 2, 3, 4}}, {"width", 1}, {"height", 1}}},
      {"plugin:image|from_bytes", {{"bytes", {1, 2}}}},
      {"plugin:image|from_path", {{"path", "/nonexistent.png"}}},
      {"plugin:image|rgba", {{"rid", 1}}},
      {"plugin:image|size", {{"rid", 1}}},
      {"plugin:resources|close", {{"rid", 1}}},
      {"plugin:tray|new", json::object()},
      {"plugin:tray|get_by_id", {{"id", "t"}}},
      {"plugin:tray|remove_by_id", {{"id", "t"}}},
      {"plugin:tray|set_icon", {{"rid", 1}}},
      {"plugin:tray|set_menu", {{"rid", 1}}},
      {"plugin:tray|set_tooltip", {{"rid", 1}}},
      {"plugin:tray|set_title", {{"rid", 1}}},
      {"plugin:tray|set_visible", {{"rid", 1}}},
      {"plugin:tray|set_temp_dir_path", {{"rid", 1}}},
      {"plugin:tray|set_icon_as_template", {{"rid", 1}}},
      {"plugin:tray|set_icon_with_as_template", {{"rid", 1}}},
      {"plugin:tray|set_show_menu_on_left_click", {{"rid", 1}}},
      {"plugin:webview|get_all_webviews", json::object()},
      {"plugin:webview|webview_position", {{"label", "main"}}},
      {"plugin:webview|webview_size", {{"label", "main"}}},
      {"plugin:webview|internal_toggle_devtools", json::object()},
  };
  return calls;
}

json as_calls(const std::vector<std::pair<std::string, json>>& calls) {
  json out = json::array();
  for (const auto& [name, args] : calls) out.push_back(json::array({name, args}));
  return out;
}

class GroupsFixture : public InspectedShellTest {
 protected:
  void start(std::vector<std::string> args = {}) {
    svc().set_page("/app/quillet", std::string(kBlankPage));
    svc().set_page("/game/*", std::string(kBlankPage));
    svc().set_page("/foreign", std::string(kBlankPage));
    inspector_.enable(options_);
    auto shell = start_shell(std::move(args), options_);
    ASSERT_TRUE(shell) << shell.error();
    shell_.emplace(std::move(*shell));
  }

  // Opens a further window on the game path `path` under `label` (none: the
  // default label) from the main window, and waits for its page.
  void open_game(const std::string& path, std::optional<std::string> label) {
    json args = {{"url", "https://app.kavro.io" + path}};
    if (label) args["label"] = *label;
    ASSERT_EQ(value_of("/app/quillet",
                       "return await __FW__.invoke('kavro_open_window', " + args.dump() + ");"),
              nullptr);
    auto target = inspector_.wait_target(path, 30s);
    ASSERT_TRUE(target) << target.error() << "\n" << shell_->describe();
  }
};

using GroupsTest = GroupsFixture;

TEST_F(GroupsTest, AppOperationsAnswerWhatTheContextHolds) {
  ASSERT_NO_FATAL_FAILURE(start());
  const json calls = json::array({
      json::array({"plugin:app|version", json::object()}),
      json::array({"plugin:app|name", json::object()}),
      json::array({"plugin:app|framework_version", json::object()}),
      json::array({"plugin:app|identifier", json::object()}),
      json::array({"plugin:app|bundle_type", json::object()}),
      json::array({"plugin:app|supports_multiple_windows", json::object()}),
      // Granted, but not operations of the group; the page API's second try
      // under the other spelling has no entry at all.
      json::array({"plugin:app|register_listener", {{"event", "back-button"}, {"handler", 7}}}),
      json::array({"plugin:app|registerListener", {{"event", "back-button"}, {"handler", 7}}}),
      json::array({"plugin:app|remove_listener", {{"event", "back-button"}, {"channelId", 7}}}),
      // Operations of the group that no grant names.
      json::array({"plugin:app|app_hide", json::object()}),
      json::array({"plugin:app|app_show", json::object()}),
      json::array({"plugin:app|default_window_icon", json::object()}),
      json::array({"plugin:app|fetch_data_store_identifiers", json::object()}),
      json::array({"plugin:app|remove_data_store", {{"uuid", json::array()}}}),
      json::array({"plugin:app|set_app_theme", {{"theme", "dark"}}}),
      json::array({"plugin:app|set_dock_visibility", {{"visible", false}}}),
  });
  EXPECT_EQ(value_of("/app/quillet", calls_body(calls)),
            outcomes_of({
                ok("1.0.0"),
                ok("Kavro-quillet"),
                ok("1.0.0"),
                ok("io.kavro.desktop.quillet"),
                ok("appimage"),
                ok(true),
                err("Command register_listener not found"),
                refused("plugin:app|registerListener"),
                err("Command remove_listener not found"),
                refused("plugin:app|app_hide"),
                refused("plugin:app|app_show"),
                refused("plugin:app|default_window_icon"),
                refused("plugin:app|fetch_data_store_identifiers"),
                refused("plugin:app|remove_data_store"),
                refused("plugin:app|set_app_theme"),
                refused("plugin:app|set_dock_visibility"),
            }));
}

TEST_F(GroupsTest, ImagesComeFromPixelsOnlyAndCloseReleasesThem) {
  // A valid PNG file, and a named pipe: opening the pipe for reading would
  // hang until a writer comes, so the last call shows no file is opened.
  const std::string png(
      "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x01\x00\x00"
      "\x00\x01\x08\x06\x00\x00\x00\x1f\x15\xc4\x89\x00\x00\x00\x0d\x49\x44\x41\x54\x78\xda\x63"
      "\xfc\xcf\xc0\x50\x0f\x00\x04\x85\x01\x80\x84\xa9\x8c\x21\x00\x00\x00\x00\x49\x45\x4e\x44"
      "\xae\x42\x60\x82",
      70);
  const fs::path dir = scratch_dir() / ("groups-image-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const fs::path png_file = dir / "dot.png";
  std::ofstream(png_file, std::ios::binary) << png;
  const fs::path pipe = dir / "pipe.png";
  fs::remove(pipe);
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  json png_bytes = json::array();
  for (unsigned char c : png) png_bytes.push_back(int(c));

  ASSERT_NO_FATAL_FAILURE(start());
  const std::string no_bytes =
      "from_bytes: this image group has no image-file support; make images from RGBA pixels "
      "with `new`";
  const std::string no_path =
      "from_path: this image group has no image-file support; make images from RGBA pixels with "
      "`new`";
  json got = value_of("/app/quillet", R"js(
    function call(name, args) {
      return __FW__.invoke(name, args).then(function (v) { return {ok: v === undefined ? null : v}; },
                                           function (e) { return {err: String(e)}; });
    }
    var rid = await __FW__.invoke('plugin:image|new',
                                  {rgba: [255, 0, 0, 255, 0, 0, 255, 128], width: 2, height: 1});
    var other = await __FW__.invoke('plugin:image|new', {rgba: [9, 9, 9, 9], width: 1, height: 1});
    var out = [typeof rid, rid !== other];
    out.push(await call('plugin:image|size', {rid: rid}));
    out.push(await call('plugin:image|rgba', {rid: rid}));
    out.push(await call('plugin:resources|close', {rid: rid}));
    out.push(await call('plugin:image|size', {rid: rid}));
    out.push(await call('plugin:image|rgba', {rid: rid}));
    out.push(await call('plugin:resources|close', {rid: rid}));
    out.push(await call('plugin:image|size', {rid: other}));
    out.push(await call('plugin:image|new', {rgba: [1, 2, 3], width: 1, height: 1}));
    out.push(await call('plugin:image|new', {rgba: [], width: 0, height: 0}));
    out.push(await call('plugin:image|from_bytes', {bytes: )js" +
                                          png_bytes.dump() + R"js(}));
    out.push(await call('plugin:image|from_path', {path: )js" +
                                          js_string(png_file.string()) + R"js(}));
    out.push(await call('plugin:image|from_path', {path: )js" +
                                          js_string(pipe.string()) + R"js(}));
    out.push(await call('plugin:app|version', {}));
    return {rid: rid, out: out};)js");
  ASSERT_TRUE(got.is_object()) << got.dump();
  const std::string gone = "resource id " + got["rid"].dump() + " not found";
  EXPECT_EQ(got["out"], outcomes_of({
                            "number",
                            true,
                            ok({{"width", 2}, {"height", 1}}),
                            ok({255, 0, 0, 255, 0, 0, 255, 128}),
                            ok(nullptr),
                            err(gone),
                            err(gone),
                            err(gone),
                            ok({{"width", 1}, {"height", 1}}),
                            err("an image of 1x1 needs 4 RGBA bytes, not 3"),
                            err("image width and height must be 1 to 16384"),
                            err(no_bytes),
                            err(no_path),
                            err(no_path),
                            ok("1.0.0"),
                        }));
  std::error_code ec;
  fs::remove_all(dir, ec);
}

TEST_F(GroupsTest, AnImageGoesWithTheDocumentThatMadeIt) {
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_NO_FATAL_FAILURE(open_game("/game/img", "private-img"));
  const std::string make =
      "return await __FW__.invoke('plugin:image|new', {rgba: [1, 2, 3, 4], width: 1, height: 1});";
  auto size_of = [&](std::string_view page, const json& rid) {
    return run(page, "return await __FW__.invoke('plugin:image|size', {rid: " + rid.dump() + "});");
  };
  const json one = ok({{"width", 1}, {"height", 1}});
  const json mine = value_of("/app/quillet", make);
  const json theirs = value_of("/game/img", make);
  ASSERT_TRUE(mine.is_number() && theirs.is_number()) << mine << theirs;
  // An image answers only the document that made it.
  EXPECT_EQ(size_of("/app/quillet", theirs), err("resource id " + theirs.dump() + " not found"));
  EXPECT_EQ(size_of("/game/img", theirs), one);

  // The other window closes: its image goes with it. The close runs after
  // the evaluation has answered, since closing the window can drop the
  // inspector's connection to it before the answer arrives.
  ASSERT_TRUE(inspector_.eval_in_page(
      "/game/img", "setTimeout(() => __FW__.invoke('kavro_window_ctl', {op: 'close'}), 0), true"));
  EXPECT_TRUE(poll_until(Deadline(20s), [&] {
    return value_of("/app/quillet",
                    "return await __FW__.invoke('plugin:window|get_all_windows', {});") ==
           json::array({"main"});
  }));
  EXPECT_EQ(size_of("/app/quillet", theirs), err("resource id " + theirs.dump() + " not found"));
  EXPECT_EQ(size_of("/app/quillet", mine), one);

  // The main window shows another document: the first one's image is gone,
  // and the new document makes its own.
  ASSERT_TRUE(inspector_.eval_in_page(
      "/app/quillet", "location.replace('https://app.kavro.io/app/quillet?second'), true"));
  ASSERT_TRUE(inspector_.wait_target("quillet?second", 30s));
  EXPECT_EQ(size_of("quillet?second", mine), err("resource id " + mine.dump() + " not found"));
  const json next = value_of("quillet?second", make);
  ASSERT_TRUE(next.is_number()) << next;
  EXPECT_EQ(size_of("quillet?second", next), one);
}

TEST_F(GroupsTest, WebviewOperationsAndTheMissingTrayGroup) {
  ASSERT_NO_FATAL_FAILURE(start());
  json got = value_of("/app/quillet", R"js(
    function call(name, args) {
      return __FW__.invoke(name, args).then(function (v) { return {ok: v === undefined ? null : v}; },
                                           function (e) { return {err: String(e)}; });
    }
    var dpr = window.devicePixelRatio;
    return {
      viewport: {width: Math.round(innerWidth * dpr), height: Math.round(innerHeight * dpr)},
      all: await call('plugin:webview|get_all_webviews', {}),
      size: await call('plugin:webview|webview_size', {label: 'main'}),
      ownSize: await call('plugin:webview|webview_size', {}),
      position: await call('plugin:webview|webview_position', {label: 'main'}),
      nobody: await call('plugin:webview|webview_size', {label: 'nobody'}),
    };)js");
  ASSERT_TRUE(got.is_object()) << got.dump();
  EXPECT_EQ(got["all"], ok(json::array({{{"label", "main"}, {"windowLabel", "main"}}})));
  EXPECT_EQ(got["size"], ok(got["viewport"]));
  EXPECT_EQ(got["ownSize"], ok(got["viewport"]));
  // The web view fills its window.
  EXPECT_EQ(got["position"], ok({{"x", 0}, {"y", 0}}));
  EXPECT_EQ(got["nobody"], err("webview `nobody` not found"));

  json calls = json::array();
  std::vector<json> want;
  for (const char* op :
       {"new", "get_by_id", "set_icon", "set_visible", "set_show_menu_on_left_click"}) {
    calls.push_back(json::array({std::string("plugin:tray|") + op, {{"id", "t"}}}));
    want.push_back(err("plugin tray not found"));
  }
  // The developer-tools toggle is granted but is no operation of the group,
  // on every call.
  for (int i = 0; i < 2; ++i) {
    calls.push_back(json::array({"plugin:webview|internal_toggle_devtools", json::object()}));
    want.push_back(err("Command internal_toggle_devtools not found"));
  }
  for (const char* op :
       {"create_webview_window", "create_webview", "print", "clear_all_browsing_data",
        "set_webview_size", "set_webview_zoom", "webview_close", "webview_hide"}) {
    const std::string name = std::string("plugin:webview|") + op;
    calls.push_back(json::array({name, {{"label", "main"}}}));
    want.push_back(refused(name));
  }
  EXPECT_EQ(value_of("/app/quillet", calls_body(calls)), json(want));

  // No developer tools window came up: the main window is the only one.
  auto x = X11::open();
  ASSERT_TRUE(x) << x.error();
  ASSERT_TRUE(x->wait_top_level(shell_->pid(), 20s));
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(x->top_levels_of(shell_->pid()).size(), 1u);
}

TEST_F(GroupsTest, APageOfAForeignHostIsRefusedEveryOperation) {
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_TRUE(inspector_.eval_in_page("/app/quillet",
                                      "location.replace('https://other.example/foreign'), true"));
  ASSERT_TRUE(inspector_.wait_target("other.example/foreign", 30s));
  std::vector<json> want;
  for (const auto& [name, args] : granted_calls()) want.push_back(refused(name));
  EXPECT_EQ(value_of("other.example/foreign", calls_body(as_calls(granted_calls()))), json(want));
}

TEST_F(GroupsTest, TheEmbeddedPageOfTheMainWindowIsAnswered) {
  // A start address that is not an http address: the main window shows the
  // placeholder page of the application's own scheme.
  ASSERT_NO_FATAL_FAILURE(start({"HTTPS://app.kavro.io/app/quillet"}));
  json got = value_of("index.html", R"js(
    function call(name, args) {
      return __FW__.invoke(name, args).then(function (v) { return {ok: v === undefined ? null : v}; },
                                           function (e) { return {err: String(e)}; });
    }
    var rid = await __FW__.invoke('plugin:image|new', {rgba: [1, 2, 3, 4], width: 1, height: 1});
    return [
      location.protocol,
      await call('plugin:image|rgba', {rid: rid}),
      await call('plugin:image|size', {rid: rid}),
      await call('plugin:resources|close', {rid: rid}),
      await call('plugin:app|bundle_type', {}),
      await call('plugin:tray|new', {}),
      await call('plugin:webview|internal_toggle_devtools', {}),
      await call('plugin:app|app_hide', {}),
    ];)js");
  EXPECT_EQ(got, json::array({"app:", ok({1, 2, 3, 4}), ok({{"width", 1}, {"height", 1}}),
                              ok(nullptr), ok("appimage"), err("plugin tray not found"),
                              err("Command internal_toggle_devtools not found"),
                              refused("plugin:app|app_hide")}));
}

TEST_F(GroupsTest, TheWindowLabelDecides) {
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_NO_FATAL_FAILURE(open_game("/game/private", "private-g1"));
  ASSERT_NO_FATAL_FAILURE(open_game("/game/vantor", "kavro-vantor-g2"));
  ASSERT_NO_FATAL_FAILURE(open_game("/game/plain", std::nullopt));
  const json calls = json::array({json::array({"plugin:app|version", json::object()}),
                                  json::array({"plugin:tray|new", json::object()}),
                                  json::array({"plugin:webview|webview_size", json::object()})});
  for (const char* page : {"/game/private", "/game/vantor"}) {
    json got = value_of(page, calls_body(calls));
    ASSERT_TRUE(got.is_array() && got.size() == 3) << page << ": " << got.dump();
    EXPECT_EQ(got[0], ok("1.0.0")) << page;
    EXPECT_EQ(got[1], err("plugin tray not found")) << page;
    EXPECT_TRUE(got[2].contains("ok") && got[2]["ok"]["width"].get<int>() > 0)
        << page << got[2].dump();
  }
  // The default label of a further window is admitted by no grant.
  EXPECT_EQ(value_of("/game/plain", calls_body(calls)),
            json::array({refused("plugin:app|version"), refused("plugin:tray|new"),
                         refused("plugin:webview|webview_size")}));
  auto view = [](const char* label) { return json{{"label", label}, {"windowLabel", label}}; };
  EXPECT_EQ(
      value_of("/app/quillet",
               "return await __FW__.invoke('plugin:webview|get_all_webviews', {});"),
      json::array({view("kavro-game"), view("kavro-vantor-g2"), view("main"), view("private-g1")}));
}

// Page events between the main window and a further window.
class GroupsEventTest : public GroupsFixture {
 protected:
  void SetUp() override {
    GroupsFixture::SetUp();
    if (IsSkipped()) return;
    ASSERT_NO_FATAL_FAILURE(give_own_tmpdir(options_, "groups-tmp"));
  }

  // Subscribes the page to `event`; what it hears goes to window.__heard
  // as [event, payload, the listener's event id], and the unlisten function
  // to window.__unlisten[event].
  json listen(std::string_view page, const std::string& event) {
    return run(page,
               "window.__heard = window.__heard || []; window.__unlisten = window.__unlisten || {};"
               "window.__unlisten[" +
                   js_string(event) + "] = await __FW__.event.listen(" + js_string(event) +
                   ", function (e) { __heard.push([e.event, e.payload, e.id]); }); return true;");
  }

  // What the page heard, once it heard at least `count` events.
  json heard(std::string_view page, std::size_t count) { return heard_at_least(page, count); }

  // The events heard, without the listeners' ids.
  static json events_of(const json& heard) {
    json out = json::array();
    for (const auto& h : heard) {
      if (h.is_array() && h.size() == 3) out.push_back(json::array({h[0], h[1]}));
    }
    return out;
  }

  static json ping(json payload) { return json::array({"e2e:ping", std::move(payload)}); }
};

TEST_F(GroupsEventTest, EmitReachesTheListenersOfEveryPageAndEmitToOnlyItsTarget) {
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_NO_FATAL_FAILURE(open_game("/game/ev", "private-ev"));
  const std::string main = "/app/quillet", other = "/game/ev";
  ASSERT_EQ(listen(main, "e2e:ping"), ok(true));
  ASSERT_EQ(listen(other, "e2e:ping"), ok(true));
  ASSERT_EQ(listen(other, "kavro://update-progress"), ok(true));

  auto emit = [&](std::string_view page, const std::string& call) {
    return run(page, "return await __FW__.event." + call + ";");
  };
  EXPECT_EQ(emit(other, "emit('e2e:ping', {n: 1})"), ok(nullptr));
  EXPECT_EQ(emit(main, "emitTo('main', 'e2e:ping', {n: 2})"), ok(nullptr));
  EXPECT_EQ(emit(main, "emitTo({kind: 'WebviewWindow', label: 'private-ev'}, 'e2e:ping', 3)"),
            ok(nullptr));
  EXPECT_EQ(emit(other, "emitTo({kind: 'Any'}, 'e2e:ping', 'four')"), ok(nullptr));
  EXPECT_EQ(emit(other, "emit('e2e:other', 5)"), ok(nullptr));
  // The progress of an update download, which the main window drives.
  EXPECT_EQ(value_of(main, R"js(
      await __FW__.invoke('kavro_update_begin', {filename: 'k.deb', total: 4});
      return await __FW__.invoke('kavro_update_chunk', {data: 'QUJD'});)js"),
            3);
  EXPECT_EQ(events_of(heard(main, 3)),
            json::array({ping({{"n", 1}}), ping({{"n", 2}}), ping("four")}));
  EXPECT_EQ(events_of(heard(other, 4)),
            json::array({ping({{"n", 1}}), ping(3), ping("four"),
                         json::array({"kavro://update-progress",
                                      {{"received", 3}, {"total", 4}, {"percent", 75}}})}));

  // Another page's listener cannot be ended from here; its own unlisten
  // ends it, and the other page's listener stays.
  const json main_heard = heard(main, 3);
  const json main_id = main_heard[0][2];
  EXPECT_EQ(run(other,
                "return await __FW__.invoke('plugin:event|unlisten', {event: 'e2e:ping', "
                "eventId: " +
                    main_id.dump() + "});"),
            ok(nullptr));
  EXPECT_EQ(emit(other, "emit('e2e:ping', 6)"), ok(nullptr));
  EXPECT_EQ(run(main, "return await window.__unlisten['e2e:ping']();"), ok(nullptr));
  EXPECT_EQ(emit(other, "emit('e2e:ping', 7)"), ok(nullptr));
  EXPECT_EQ(events_of(heard(other, 6)).back(), ping(7));
  EXPECT_EQ(events_of(heard(main, 4)),
            json::array({ping({{"n", 1}}), ping({{"n", 2}}), ping("four"), ping(6)}));
}

TEST_F(GroupsEventTest, ListenersEndWithTheirDocument) {
  ASSERT_NO_FATAL_FAILURE(start());
  const std::string main = "/app/quillet";
  // The first document's listener holds the page's first callback id.
  ASSERT_EQ(listen(main, "e2e:ping"), ok(true));
  ASSERT_TRUE(inspector_.eval_in_page(
      main, "location.replace('https://app.kavro.io/app/quillet?second'), true"));
  ASSERT_TRUE(inspector_.wait_target("quillet?second", 30s));
  const std::string second = "quillet?second";
  // The next document's first callback is not a listener: had the old
  // listener survived, an emission would run it.
  EXPECT_EQ(run(second,
                "window.__heard = []; __FW__.transformCallback(function (p) {"
                " __heard.push(['stale', p, 0]); }); return true;"),
            ok(true));
  ASSERT_EQ(listen(second, "e2e:ping"), ok(true));
  EXPECT_EQ(run(second, "return await __FW__.event.emit('e2e:ping', 'after');"), ok(nullptr));
  EXPECT_EQ(events_of(heard(second, 1)), json::array({ping("after")}));
}

TEST_F(GroupsEventTest, BadEventNamesAndArgumentsAreRefused) {
  ASSERT_NO_FATAL_FAILURE(start());
  const json calls = json::array({
      json::array({"plugin:event|listen", {{"event", "bad name"}, {"handler", 1}}}),
      json::array({"plugin:event|emit", {{"event", ""}, {"payload", 1}}}),
      json::array({"plugin:event|emit_to", {{"target", 5}, {"event", "e2e:x"}, {"payload", 1}}}),
      json::array({"plugin:event|listen", {{"event", "e2e:x"}, {"handler", -1}}}),
      json::array({"plugin:event|unlisten", {{"event", "e2e:x"}}}),
      json::array({"plugin:event|unlisten", {{"event", "e2e:x"}, {"eventId", 12345}}}),
      json::array({"plugin:event|emit", {{"event", "kavro://update-progress"}}}),
  });
  EXPECT_EQ(
      value_of("/app/quillet", calls_body(calls)),
      json::array({
          err("invalid event name \"bad name\": event names hold only ASCII letters, digits, `-`, "
              "`/`, `:` and `_`"),
          err("invalid event name \"\": event names hold only ASCII letters, digits, `-`, `/`, "
              "`:` and `_`"),
          err("invalid args `target` for command `plugin:event|emit_to`: expected a label text "
              "or an object of `kind` and `label`"),
          err("invalid args `handler` for command `plugin:event|listen`: invalid type: integer "
              "`-1`, expected u64"),
          err("invalid args `eventId` for command `plugin:event|unlisten`: command "
              "plugin:event|unlisten missing required key eventId"),
          ok(nullptr),
          ok(nullptr),
      }));
  // A refused subscription through the page API keeps no callback behind.
  EXPECT_EQ(value_of("/app/quillet", R"js(
      var heard = false, refusal = null;
      try {
        await __FW__.event.listen('bad name', function () { heard = true; });
      } catch (e) {
        refusal = String(e);
      }
      var next = __FW__.transformCallback(function () {});
      __FW__.runCallback(next - 1, {});
      return [refusal, heard];)js"),
            json::array({"invalid event name \"bad name\": event names hold only ASCII letters, "
                         "digits, `-`, `/`, `:` and `_`",
                         false}));
}

}  // namespace
}  // namespace e2e

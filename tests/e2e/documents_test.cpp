// Whole-program tests of what a page's document owns: its listeners, images
// and menus, across navigations, the back-forward cache, other windows and
// ended web processes. Each test drives real pages in the shell's real web
// views: a foreign page that a stale callback could reach, a page restored
// from the back-forward cache, a second window that names the main page's
// resources, payloads with members out of order, and a web process killed
// with SIGKILL.
#include <signal.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/e2e_test.h"
#include "tests/e2e/harness/inspector.h"
#include "tests/e2e/harness/pages.h"
#include "tests/e2e/harness/proc.h"

namespace e2e {
namespace {

using json = nlohmann::json;

// A page with nothing of its own but a report when it loads: the tests drive
// it through the inspector.
std::string loaded_page(std::string_view label) {
  return script_page("window.__e2eReport({label: " + js_string(label) + ", href: location.href});");
}

// The foreign page: it cannot call any command, but its first script fills
// its page API's callback ids 1-200 with callbacks that keep whatever they
// are given, and reports what they got a while later.
constexpr std::string_view kForeignScript = R"js(
var got = [];
for (var i = 0; i < 200; i++) {
  __FW__.transformCallback(function (p) { got.push(p); });
}
setTimeout(function () {
  __e2eReport({label: 'foreign', search: location.search, got: got.length,
               sample: got.slice(0, 2)});
}, 400);
)js";

class DocumentsFixture : public InspectedShellTest {
 protected:
  void SetUp() override {
    InspectedShellTest::SetUp();
    if (IsSkipped()) return;
    ASSERT_NO_FATAL_FAILURE(give_own_tmpdir(options_, "documents-tmp"));
  }

  void start() {
    svc().set_page("/app/quillet", loaded_page("panel"));
    svc().set_page("/game/*", loaded_page("game"));
    svc().set_page("/foreign", script_page(kForeignScript));
    inspector_.enable(options_);
    auto shell = start_shell({}, options_);
    ASSERT_TRUE(shell) << shell.error();
    shell_.emplace(std::move(*shell));
    auto panel = svc().wait_report(label_is("panel"), 60s);
    ASSERT_TRUE(panel) << panel.error() << "\n" << shell_->describe();
  }

  // The outcome of one call, as {ok: value} or {err: text}.
  json call(std::string_view page, const std::string& name, const json& args) {
    json got = run(page, "return await __FW__.invoke(" + js_string(name) + ", " + args.dump() +
                             ").then(function (v) { return {ok: v === undefined ? null : v}; },"
                             " function (e) { return {err: String(e)}; });");
    return got.value("ok", got);
  }

  // Opens a further window on the game path `path` under `label` from the
  // main window, and waits for its page.
  void open_game(const std::string& path, const std::string& label) {
    json args = {{"url", "https://app.kavro.io" + path}, {"label", label}};
    ASSERT_EQ(call("/app/quillet", "kavro_open_window", args), ok(nullptr));
    auto target = inspector_.wait_target(path, 30s);
    ASSERT_TRUE(target) << target.error() << "\n" << shell_->describe();
  }

  // Subscribes the page to `event`; what it hears goes to window.__heard as
  // [event, payload as JSON text].
  json listen(std::string_view page, const std::string& event) {
    return run(page,
               "window.__heard = window.__heard || [];"
               "await __FW__.event.listen(" +
                   js_string(event) +
                   ", function (e) { __heard.push([e.event, JSON.stringify(e.payload)]); });"
                   " return true;");
  }

  // What the page heard, once it heard at least `count` events (and a
  // little longer, so that a second delivery would show).
  json heard(std::string_view page, std::size_t count) {
    json got = heard_at_least(page, count);
    std::this_thread::sleep_for(300ms);
    if (auto value = heard_now(page)) got = std::move(*value);
    return got;
  }

  // Navigates the page whose address holds `from` to `to` and waits for the
  // report that the next page makes under `label` (with `to` as its href).
  ::testing::AssertionResult go(std::string_view from, const std::string& to,
                                const std::string& label) {
    auto moved = inspector_.eval_in_page(from, "location.href = " + js_string(to) + ", true");
    if (!moved) return ::testing::AssertionFailure() << "navigate: " << moved.error();
    auto report = svc().wait_report(
        [&](const json& r) { return r.value("label", "") == label && r.value("href", "") == to; },
        30s);
    if (!report) return ::testing::AssertionFailure() << report.error();
    return ::testing::AssertionSuccess();
  }

  std::string eval_text(std::string_view page, const std::string& js) {
    auto v = inspector_.eval_in_page(page, js, 5s);
    return v ? v->dump() : v.error();
  }
};

using DocumentsTest = DocumentsFixture;

#ifdef KAVRO_SANITIZE
// Under the sanitizers the shell runs several times slower, and the steady
// emitter's deliveries pile up until the web inspector that drives the test
// cannot reach the page in time: a few navigations there check the same
// paths for memory faults; the plain build makes all of them.
constexpr int kNavigations = 2;
// ... and the emitter leaves the shell a moment between its emits, or its
// deliveries to the page's listeners keep the inspector out all the same.
constexpr const char* kEmitterPause = "await new Promise(function (r) { setTimeout(r, 25); });";
#else
constexpr int kNavigations = 13;
constexpr const char* kEmitterPause = "";
#endif

TEST_F(DocumentsTest, AForeignPageAfterANavigationGetsNoPayloadMeantForTheOldPage) {
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_NO_FATAL_FAILURE(open_game("/game/emitter", "kavro-vantor-emitter"));
  // The other window emits steadily, its own emit calls one after another.
  ASSERT_EQ(value_of("/game/emitter", std::string(R"js(
      (async function () {
        for (;;) {
          await __FW__.event.emit('hp-secret', {secret: 'S3CRET-445'});
          )js") + kEmitterPause + R"js(
        }
      })();
      return true;)js"),
            true);
  std::string page = "/app/quillet";
  int leaked_navigations = 0;
  json leaked;
  for (int i = 0; i < kNavigations; ++i) {
    ASSERT_EQ(value_of(page, R"js(
        for (var i = 0; i < 30; i++) {
          await __FW__.event.listen('hp-secret', function () {});
        }
        return true;)js"),
              true)
        << i;
    const std::string foreign = "https://other.example/foreign?n=" + std::to_string(i);
    auto moved = inspector_.eval_in_page(page, "location.href = " + js_string(foreign) + ", true");
    ASSERT_TRUE(moved) << "navigate: " << moved.error();
    auto report = svc().wait_report(
        [&](const json& r) {
          return r.value("label", "") == "foreign" &&
                 r.value("search", "") == "?n=" + std::to_string(i);
        },
        30s);
    ASSERT_TRUE(report) << report.error() << "\n" << shell_->describe();
    if ((*report)["got"] != 0) {
      ++leaked_navigations;
      leaked = *report;
    }
    const std::string back = "https://app.kavro.io/app/quillet?back=" + std::to_string(i);
    ASSERT_TRUE(go("other.example/foreign", back, "panel")) << i;
    page = "quillet?back=" + std::to_string(i);
  }
  EXPECT_EQ(leaked_navigations, 0) << leaked.dump();
}

TEST_F(DocumentsTest, APageRestoredFromTheBackForwardCacheKeepsWhatItMade) {
  ASSERT_NO_FATAL_FAILURE(start());
  // Pages that the back-forward cache may keep.
  for (const char* path : {"/app/quillet", "/game/*"}) {
    svc().set_reply("GET", path,
                    Reply::html(loaded_page(path[1] == 'a' ? "panel" : "game"))
                        .with_header("Cache-Control", "private, max-age=0"));
  }
  ASSERT_TRUE(go("/app/quillet", "https://app.kavro.io/app/quillet?cached", "panel"));
  const std::string main = "quillet?cached";
  ASSERT_EQ(run(main,
                "window.__shown = []; addEventListener('pageshow', function (e) {"
                " __shown.push(e.persisted); }); return true;"),
            ok(true));
  ASSERT_EQ(listen(main, "e2e:ping"), ok(true));
  ASSERT_EQ(listen(main, "kavro://update-progress"), ok(true));
  const json image =
      value_of(main,
               "return await __FW__.invoke('plugin:image|new', {rgba: [1, 2, 3, 4], width: 1,"
               " height: 1});");
  ASSERT_TRUE(image.is_number()) << image;
  EXPECT_EQ(run(main, "return await __FW__.event.emit('e2e:ping', 'before');"), ok(nullptr));
  ASSERT_EQ(heard(main, 1).size(), 1u);

  ASSERT_TRUE(go(main, "https://app.kavro.io/game/next", "game"));
  ASSERT_TRUE(inspector_.eval_in_page("/game/next", "history.back(), true"));
  bool restored = poll_until(Deadline(20s), [&] {
    auto shown = inspector_.eval_in_page(main, "JSON.stringify(window.__shown || null)", 5s);
    return shown && shown->get<std::string>() == "[true]";
  });
  ASSERT_TRUE(restored) << "the page did not come back from the back-forward cache: "
                        << eval_text(main,
                                     "JSON.stringify([location.href, window.__shown || null])")
                        << svc().describe_requests();

  EXPECT_EQ(run(main, "return await __FW__.event.emit('e2e:ping', 'after');"), ok(nullptr));
  EXPECT_EQ(value_of(main, R"js(
      await __FW__.invoke('kavro_update_begin', {filename: 'k.deb', total: 4});
      return await __FW__.invoke('kavro_update_chunk', {data: 'QUJD'});)js"),
            3);
  EXPECT_EQ(
      heard(main, 3),
      json::array(
          {json::array({"e2e:ping", "\"before\""}), json::array({"e2e:ping", "\"after\""}),
           json::array({"kavro://update-progress", R"({"received":3,"total":4,"percent":75})"})}));
  EXPECT_EQ(call(main, "plugin:image|size", {{"rid", image}}), ok({{"width", 1}, {"height", 1}}));
}

TEST_F(DocumentsTest, ASecondWindowCannotUseTheMainPagesImageOrMenu) {
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_NO_FATAL_FAILURE(open_game("/game/second", "kavro-vantor-second"));
  const std::string main = "/app/quillet", second = "/game/second";
  const json made = value_of(main, R"js(
      var image = await __FW__.invoke('plugin:image|new', {rgba: [1, 2, 3, 4], width: 1,
                                                           height: 1});
      var menu = await __FW__.invoke('plugin:menu|new', {kind: 'Menu', options: {
          id: 'main-menu', items: [{id: 'secret-item', text: 'Secret'}]}});
      var items = await __FW__.invoke('plugin:menu|items', {rid: menu[0], kind: 'Menu'});
      return {image: image, menu: menu[0], item: items[0][0]};)js");
  ASSERT_TRUE(made.is_object()) << made;
  auto unknown = [](const json& rid) { return err("resource id " + rid.dump() + " not found"); };
  const json image = made["image"], menu = made["menu"], item = made["item"];
  const std::vector<std::pair<std::string, json>> foreign_calls = {
      {"plugin:image|size", {{"rid", image}}},
      {"plugin:image|rgba", {{"rid", image}}},
      {"plugin:menu|items", {{"rid", menu}, {"kind", "Menu"}}},
      {"plugin:menu|get", {{"rid", menu}, {"kind", "Menu"}, {"id", "secret-item"}}},
      {"plugin:menu|text", {{"rid", item}, {"kind", "MenuItem"}}},
      {"plugin:menu|set_text", {{"rid", item}, {"kind", "MenuItem"}, {"text", "x"}}},
      {"plugin:menu|set_as_app_menu", {{"rid", menu}}},
      {"plugin:resources|close", {{"rid", image}}},
      {"plugin:resources|close", {{"rid", menu}}},
  };
  for (const auto& [name, args] : foreign_calls) {
    EXPECT_EQ(call(second, name, args), unknown(args["rid"])) << name;
  }
  // Nor can the second page put the main page's item into a menu of its own.
  EXPECT_EQ(call(second, "plugin:menu|new",
                 {{"kind", "Menu"},
                  {"options", {{"items", json::array({json::array({item, "MenuItem"})})}}}}),
            unknown(item));
  // The main page's own still answer.
  EXPECT_EQ(call(main, "plugin:image|size", {{"rid", image}}), ok({{"width", 1}, {"height", 1}}));
  EXPECT_EQ(call(main, "plugin:menu|items", {{"rid", menu}, {"kind", "Menu"}}),
            ok(json::array({json::array({item, "secret-item", "MenuItem"})})));
  EXPECT_EQ(call(main, "plugin:menu|text", {{"rid", item}, {"kind", "MenuItem"}}), ok("Secret"));

  // The next document in the same window cannot use them either.
  ASSERT_TRUE(go(main, "https://app.kavro.io/app/quillet?next", "panel"));
  EXPECT_EQ(call("quillet?next", "plugin:image|size", {{"rid", image}}), unknown(image));
  EXPECT_EQ(call("quillet?next", "plugin:resources|close", {{"rid", menu}}), unknown(menu));
}

TEST_F(DocumentsTest, ClosingAMenuReleasesTheItemsMadeWithIt) {
  ASSERT_NO_FATAL_FAILURE(start());
  const std::string main = "/app/quillet";
  const json got = value_of(main, R"js(
      function call(name, args) {
        return __FW__.invoke(name, args).then(function (v) { return {ok: v === undefined ? null : v}; },
                                             function (e) { return {err: String(e)}; });
      }
      var menu = await __FW__.invoke('plugin:menu|new', {kind: 'Menu', options: {
          items: [{text: 'a'}, {text: 'sub', items: [{text: 'deep'}]}]}});
      await __FW__.invoke('plugin:menu|append', {rid: menu[0], kind: 'Menu',
                                                 items: [{text: 'later', checked: true}]});
      var kept = await __FW__.invoke('plugin:menu|new', {kind: 'MenuItem', options: {text: 'k'}});
      await __FW__.invoke('plugin:menu|append', {rid: menu[0], kind: 'Menu',
                                                 items: [[kept[0], 'MenuItem']]});
      var items = await __FW__.invoke('plugin:menu|items', {rid: menu[0], kind: 'Menu'});
      var sub = await __FW__.invoke('plugin:menu|items', {rid: items[1][0], kind: 'Submenu'});
      var rids = [items[0][0], items[1][0], sub[0][0], items[2][0]];
      await __FW__.invoke('plugin:resources|close', {rid: menu[0]});
      var after = [];
      for (var i = 0; i < rids.length; i++) after.push(await call('plugin:resources|close', {rid: rids[i]}));
      return {rids: rids, after: after,
              kept: await call('plugin:menu|text', {rid: kept[0], kind: 'MenuItem'})};)js");
  ASSERT_TRUE(got.is_object()) << got;
  json want = json::array();
  for (const auto& rid : got["rids"])
    want.push_back(err("resource id " + rid.dump() + " not found"));
  EXPECT_EQ(got["after"], want);
  // An item made by a call of its own is not the menu's to release.
  EXPECT_EQ(got["kept"], ok("k"));
}

TEST_F(DocumentsTest, PayloadsKeepTheirMemberOrder) {
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_NO_FATAL_FAILURE(open_game("/game/order", "kavro-vantor-order"));
  const std::string main = "/app/quillet", other = "/game/order";
  const std::string payload = R"({"z":1,"a":{"y":2,"b":3},"m":[{"q":1,"c":2}],"k":"v"})";
  ASSERT_EQ(listen(main, "e2e:order"), ok(true));
  ASSERT_EQ(listen(other, "e2e:order"), ok(true));
  EXPECT_EQ(run(main, "return await __FW__.event.emit('e2e:order', " + payload + ");"),
            ok(nullptr));
  EXPECT_EQ(run(other,
                "return await __FW__.invoke('plugin:event|emit_to', {target: 'main',"
                " event: 'e2e:order', payload: " +
                    payload + "});"),
            ok(nullptr));
  const json once = json::array({"e2e:order", payload});
  EXPECT_EQ(heard(main, 2), json::array({once, once}));
  EXPECT_EQ(heard(other, 1), json::array({once}));
}

TEST_F(DocumentsTest, AMenuBarShowsWhileTheDocumentThatMadeItIsShown) {
  ASSERT_NO_FATAL_FAILURE(start());
  for (const char* path : {"/app/quillet", "/game/*"}) {
    svc().set_reply("GET", path,
                    Reply::html(loaded_page(path[1] == 'a' ? "panel" : "game"))
                        .with_header("Cache-Control", "private, max-age=0"));
  }
  ASSERT_TRUE(go("/app/quillet", "https://app.kavro.io/app/quillet?bar", "panel"));
  const std::string main = "quillet?bar";
  auto height = [&](std::string_view page) {
    auto h = inspector_.eval_in_page(page, "window.innerHeight", 5s);
    return h && h->is_number_integer() ? h->get<int>() : -1;
  };
  auto wait_height = [&](std::string_view page, auto done) {
    int seen = -1;
    poll_until(
        Deadline(10s), [&] { return done(seen = height(page)); }, 100ms);
    return seen;
  };
  const int full = height(main);
  ASSERT_GT(full, 0);
  const json menu = value_of(main, R"js(
      var m = await __FW__.invoke('plugin:menu|create_default', {});
      await __FW__.invoke('plugin:menu|set_as_app_menu', {rid: m[0]});
      return m[0];)js");
  ASSERT_TRUE(menu.is_number()) << menu;
  const int with_bar = wait_height(main, [&](int h) { return h > 0 && h < full; });
  ASSERT_LT(with_bar, full);

  // Another document shows: the bar goes with the page that made it, and
  // comes back with it from the back-forward cache.
  ASSERT_TRUE(go(main, "https://app.kavro.io/game/plain", "game"));
  EXPECT_EQ(wait_height("/game/plain", [&](int h) { return h == full; }), full);
  ASSERT_TRUE(inspector_.eval_in_page("/game/plain", "history.back(), true"));
  EXPECT_EQ(wait_height(main, [&](int h) { return h == with_bar; }), with_bar);

  // Reloaded, the document is gone: so is the bar, and its place is empty.
  const std::size_t before = svc().reports().size();
  ASSERT_TRUE(inspector_.eval_in_page(main, "location.reload(), true"));
  ASSERT_TRUE(poll_until(Deadline(30s), [&] { return svc().reports().size() > before; }));
  EXPECT_EQ(wait_height(main, [&](int h) { return h == full; }), full);
  EXPECT_EQ(call(main, "plugin:menu|set_as_app_menu", {{"rid", nullptr}}), ok(nullptr));
}

// The web processes of the shell: with one window, the main window's.
std::vector<pid_t> web_processes(pid_t shell) {
  std::vector<pid_t> out;
  for (pid_t p : descendant_pids(shell)) {
    if (process_name(p).starts_with("WebKitWebProces")) out.push_back(p);
  }
  return out;
}

TEST_F(DocumentsTest, AKilledWebProcessBringsThePageBackWithoutTheOldListeners) {
  ASSERT_NO_FATAL_FAILURE(start());
  const std::string main = "/app/quillet";
  ASSERT_EQ(listen(main, "e2e:ping"), ok(true));
  auto kill_web = [&] {
    auto pids = web_processes(shell_->pid());
    EXPECT_FALSE(pids.empty());
    for (pid_t p : pids) kill(p, SIGKILL);
  };

  svc().reset();
  svc().set_page("/app/quillet", loaded_page("panel"));
  kill_web();
  auto back = svc().wait_report(label_is("panel"), 15s);
  ASSERT_TRUE(back) << back.error() << "\n" << shell_->describe();
  // The new document's first callbacks would be what the dead document's
  // listener names; only its own listener hears its emit.
  EXPECT_EQ(run(main,
                "window.__stale = 0; for (var i = 0; i < 20; i++)"
                " __FW__.transformCallback(function () { __stale++; }); return true;"),
            ok(true));
  ASSERT_EQ(listen(main, "e2e:ping"), ok(true));
  EXPECT_EQ(run(main, "return await __FW__.event.emit('e2e:ping', 'again');"), ok(nullptr));
  EXPECT_EQ(heard(main, 1), json::array({json::array({"e2e:ping", "\"again\""})}));
  EXPECT_EQ(value_of(main, "return window.__stale;"), 0);
  EXPECT_EQ(call(main, "plugin:app|version", json::object()), ok("1.0.0"));

  // The shell's own end is no crash.
  auto closed = inspector_.eval_in_page(
      main, "setTimeout(() => __FW__.invoke('kavro_window_ctl', {op: 'close'}), 500), true");
  ASSERT_TRUE(closed) << closed.error();
  auto status = shell_->wait_exit(Deadline(20s));
  ASSERT_TRUE(status) << shell_->describe();
  const std::string err_text = shell_->stderr_text();
  std::size_t lines = 0;
  for (std::size_t at = err_text.find("web process"); at != std::string::npos;
       at = err_text.find("web process", at + 1)) {
    ++lines;
  }
  EXPECT_EQ(lines, 1u) << err_text;
  EXPECT_NE(err_text.find("web process of window `main` ended (crashed); reloading "
                          "https://app.kavro.io/app/quillet"),
            std::string::npos)
      << err_text;
}

TEST_F(DocumentsTest, APageThatKeepsKillingItsProcessIsNoLongerReloaded) {
  ASSERT_NO_FATAL_FAILURE(start());
  for (int i = 1; i <= 3; ++i) {
    svc().reset();
    svc().set_page("/app/quillet", loaded_page("panel"));
    auto pids = web_processes(shell_->pid());
    ASSERT_FALSE(pids.empty()) << i;
    for (pid_t p : pids) kill(p, SIGKILL);
    auto back = svc().wait_report(label_is("panel"), i < 3 ? 15s : 5s);
    if (i < 3) {
      ASSERT_TRUE(back) << i << ": " << back.error() << "\n" << shell_->describe();
    } else {
      EXPECT_FALSE(back) << "reloaded after the third crash within a minute";
    }
  }
  EXPECT_TRUE(shell_->running());
  const std::string err_text = shell_->stderr_text();
  EXPECT_NE(err_text.find("web process of window `main` ended (crashed) 3 times within a minute; "
                          "not reloading it again"),
            std::string::npos)
      << err_text;
}

}  // namespace
}  // namespace e2e

// The web-view and app groups on a real GTK display and WebKit web view. No
// page of this program may call these operations (the access test refuses
// them), so they are called here as the command bridge calls a group's
// operation once a call passed that test: with the name, the arguments and
// the calling window.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "tests/unit/display_app.h"

namespace {

using json = nlohmann::json;

using kavro::testing::spin_until;

// Calls group operations directly on an application started on the display, and compares their
// JSON answers with what GTK and WebKit report. The fixture finds an operation in the state's
// group table, hands it a CommandCall and runs the main loop until the reply arrives. Resizing and
// closing finish after their answer, so the tests wait for those effects with spin_until, while
// effects such as hiding the window are checked straight after the call.
class GroupsOnDisplay : public kavro::testing::DisplayAppTest {
 protected:
  void SetUp() override {
    // The standard groups must be registered, since call() looks operations up in the state. The
    // size test waits for this width before it compares anything.
    fw::WindowDesc desc;
    desc.inner_size = {640, 480};
    start_app(desc, Groups::Standard);
  }

  // The answer of `group`'s operation `op`, called from `from` (default: the
  // main window): {ok: value} or {err: text}.
  json call(const std::string& group, const std::string& op, json args,
            std::optional<fw::Window> from = std::nullopt) {
    // Shared with the reply, so that an answer arriving after the wait gave up still writes to
    // live memory. The optional tells no answer yet from an answer that is null.
    auto answer = std::make_shared<std::optional<json>>();
    fw::CommandCall c;
    c.name = "plugin:" + group + "|" + op;
    c.args = std::move(args);
    c.window = from ? *from : *main_;
    c.app = app_.get();
    c.reply = fw::Reply([answer](bool ok, const json& v) {
      *answer = json{{ok ? "ok" : "err", v}};
    });
    // A missing group or operation gives an object with neither "ok" nor "err", so a comparison
    // fails and prints the name that wasn't found.
    auto g = s_->groups.find(group);
    if (g == s_->groups.end()) return {{"missing", group}};
    auto o = g->second.find(op);
    if (o == g->second.end()) return {{"missing", op}};
    o->second(std::move(c));
    // An operation may answer later from the main loop, so the loop has to run here. If the wait
    // ends without an answer, the result is a "timeout" object and not a crash on an empty
    // optional.
    spin_until([&] { return answer->has_value(); });
    return answer->value_or(json{{"timeout", op}});
  }

  // Looked up by label at each call and not kept, because closing a window removes its entry. The
  // null result is what the close test waits for.
  GtkWidget* widget(const std::string& label) {
    auto it = s_->windows.find(label);
    return it == s_->windows.end() ? nullptr : GTK_WIDGET(it->second->window);
  }
};

// The answer of an operation that succeeds without a value.
const json kNull = {{"ok", nullptr}};
json err(std::string text) {
  return {{"err", std::move(text)}};
}

TEST_F(GroupsOnDisplay, WebviewSizeFollowsItsWindowAndTheRefusedOperations) {
  GtkWidget* main = widget("main");
  // GTK allocates sizes while the main loop runs, so a size asked for before this point could
  // differ from 640 by 480.
  ASSERT_TRUE(spin_until([&] { return gtk_widget_get_allocated_width(main) == 640; }));
  EXPECT_EQ(call("webview", "webview_size", {{"label", "main"}}),
            json({{"ok", {{"width", 640}, {"height", 480}}}}));
  EXPECT_EQ(call("webview", "set_webview_size",
                 {{"label", "main"}, {"value", {{"width", 500}, {"height", 300}}}}),
            kNull);
  // The new size takes effect some time after the answer, so the question is repeated until it
  // matches. Without a label the operation is about the calling window, here the main one.
  EXPECT_TRUE(spin_until([&] {
    return call("webview", "webview_size", json::object()) ==
           json({{"ok", {{"width", 500}, {"height", 300}}}});
  })) << call("webview", "webview_size", json::object());
  // A size of 0 is refused while the arguments are read, and the error names the argument, the
  // full command and the field.
  EXPECT_EQ(
      call("webview", "set_webview_size", {{"value", {{"width", 0}, {"height", 300}}}}),
      err("invalid args `value` for command `plugin:webview|set_webview_size`: expected `width` to "
          "be a number above 0"));
  EXPECT_EQ(call("webview", "webview_position", {{"label", "main"}}),
            json({{"ok", {{"x", 0}, {"y", 0}}}}));
  EXPECT_EQ(call("webview", "webview_size", {{"label", "elsewhere"}}),
            err("webview `elsewhere` not found"));

  // Three numbers mean an opaque color, so alpha reads 1.0. Each part is scaled from 0 to 255 down
  // to 0 to 1: 255 becomes 1.0, and 256 is out of range below.
  EXPECT_EQ(call("webview", "set_webview_background_color", {{"color", {0, 128, 255}}}), kNull);
  WebKitWebView* view = s_->windows.at("main")->webview;
  GdkRGBA color{};
  webkit_web_view_get_background_color(view, &color);
  EXPECT_DOUBLE_EQ(color.blue, 1.0);
  EXPECT_DOUBLE_EQ(color.red, 0.0);
  EXPECT_DOUBLE_EQ(color.alpha, 1.0);
  EXPECT_EQ(call("webview", "set_webview_background_color", {{"color", {0, 0, 256}}}),
            err("invalid args `color` for command `plugin:webview|set_webview_background_color`: "
                "expected [r, "
                "g, b] or [r, g, b, a], each 0 to 255"));
  // Null puts the default background back. Red was 0.0 under the color set above, so reading 1.0
  // shows that the call had an effect.
  EXPECT_EQ(call("webview", "set_webview_background_color", {{"color", nullptr}}), kNull);
  webkit_web_view_get_background_color(view, &color);
  EXPECT_DOUBLE_EQ(color.red, 1.0);

  // Asking for what already holds succeeds; only turning it off is refused.
  EXPECT_EQ(call("webview", "set_webview_auto_resize", {{"value", true}}), kNull);
  EXPECT_EQ(call("webview", "set_webview_auto_resize", {{"value", false}}),
            err("set_webview_auto_resize: a web view always follows its window's size"));
  EXPECT_EQ(call("webview", "create_webview", {{"label", "x"}}),
            err("create_webview: a web view is made with its window; use create_webview_window"));
  EXPECT_EQ(call("webview", "set_webview_position", {{"value", {{"x", 1}, {"y", 1}}}}),
            err("set_webview_position: a web view fills its window"));
  EXPECT_EQ(call("webview", "reparent", {{"window", "main"}}),
            err("reparent: a web view stays in the window it was made with"));
  EXPECT_FALSE(s_->groups.at("webview").contains("internal_toggle_devtools"));
}

TEST_F(GroupsOnDisplay, CreateWebviewWindowOpensALabelledWindowAndCloseEndsIt) {
  EXPECT_EQ(call("webview", "create_webview_window",
                 {{"options",
                   {{"label", "second"},
                    {"url", "index.html"},
                    {"title", "Second"},
                    {"width", 320},
                    {"height", 200}}}}),
            kNull);
  // The window must be in the table by the time the answer arrives, so there is no wait here. Only
  // its allocated size needs one.
  GtkWidget* second = widget("second");
  ASSERT_NE(second, nullptr);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(second)), "Second");
  EXPECT_TRUE(spin_until([&] { return gtk_widget_get_allocated_width(second) == 320; }));
  // The relative address was resolved against the application's own origin.
  EXPECT_STREQ(webkit_web_view_get_uri(s_->windows.at("second")->webview),
               "app://localhost/index.html");
  // JSON arrays compare in order, so this also fixes that main is listed before second.
  EXPECT_EQ(call("webview", "get_all_webviews", json::object()),
            json({{"ok",
                   {{{"label", "main"}, {"windowLabel", "main"}},
                    {{"label", "second"}, {"windowLabel", "second"}}}}}));
  // The framework refuses a label in use.
  EXPECT_EQ(call("webview", "create_webview_window", {{"options", {{"label", "second"}}}}),
            err("a window with label `second` already exists"));
  EXPECT_EQ(call("webview", "create_webview_window", {{"options", {{"url", "index.html"}}}}),
            err("invalid args `options` for command `plugin:webview|create_webview_window`: "
                "expected a `label`"));

  // Closing is queued: the answer comes first, the window goes after.
  EXPECT_EQ(call("webview", "webview_close", {{"label", "second"}}), kNull);
  // Runs the main loop until the queued close has removed the window's entry, otherwise the list
  // below could still hold it.
  EXPECT_TRUE(spin_until([&] { return widget("second") == nullptr; }));
  EXPECT_EQ(call("webview", "get_all_webviews", json::object()),
            json({{"ok", {{{"label", "main"}, {"windowLabel", "main"}}}}}));
}

TEST_F(GroupsOnDisplay, AppOperationsOutsideTheDefaultSet) {
  GtkWidget* main = widget("main");
  // The window must be visible first, or the check after app_hide would pass without the operation
  // doing anything.
  ASSERT_TRUE(spin_until([&] { return gtk_widget_get_visible(main); }));
  EXPECT_EQ(call("app", "app_hide", json::object()), kNull);
  EXPECT_FALSE(gtk_widget_get_visible(main));
  EXPECT_EQ(call("app", "app_show", json::object()), kNull);
  EXPECT_TRUE(gtk_widget_get_visible(main));

  // The window icon becomes an image resource of the image group.
  json icon = call("app", "default_window_icon", json::object());
  // The answer is a number in the resource table, not the pixels. Three groups share that table:
  // app adds the image, image reads its size by the same number, and resources closes it.
  ASSERT_TRUE(icon.contains("ok") && icon["ok"].is_number_unsigned()) << icon;
  EXPECT_EQ(call("image", "size", {{"rid", icon["ok"]}}),
            json({{"ok", {{"width", 32}, {"height", 32}}}}));
  EXPECT_EQ(call("resources", "close", {{"rid", icon["ok"]}}), kNull);

  // Having none is answered as an empty list, not as null.
  EXPECT_EQ(call("app", "fetch_data_store_identifiers", json::object()),
            json({{"ok", json::array()}}));
  EXPECT_EQ(call("app", "set_app_theme", {{"theme", "dark"}}), kNull);
  gboolean dark = FALSE;
  // The theme is a setting of GTK's default settings object and not of one window, so it is read
  // back from there.
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
  EXPECT_TRUE(dark);
  // Null is accepted as a theme, while a text other than "dark" or "light" is refused with the
  // argument named.
  EXPECT_EQ(call("app", "set_app_theme", {{"theme", nullptr}}), kNull);
  EXPECT_EQ(call("app", "set_app_theme", {{"theme", "blue"}}),
            err("invalid args `theme` for command `plugin:app|set_app_theme`: expected \"dark\" or "
                "\"light\""));
}

}  // namespace

// The window framework on a real GTK display and WebKit web view: the window
// table by label, GTK-thread calls from other threads, web-view hooks,
// window events, the local scheme, the command bridge's dispatch to the
// handler, and the exit code of the event loop.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "framework/app.h"
#include "framework/args.h"
#include "framework/main_thread.h"
#include "manifest/context.h"

namespace {

using json = nlohmann::json;

bool have_display() {
  return std::getenv("DISPLAY") != nullptr;
}

fw::AppContext context() {
  auto ctx = kavro::manifest::app_context(kavro::manifest::compiled_assets());
  EXPECT_TRUE(ctx) << (ctx ? "" : ctx.error());
  return std::move(*ctx);
}

// Calls seen by the test handler; the handler answers kavro_app_ready with
// its window's label and leaves every other name to the bridge.
std::vector<std::string> g_calls;
bool test_handler(fw::CommandCall&& call) {
  g_calls.push_back(call.name);
  if (call.name != "kavro_app_ready") return false;
  auto window = fw::command_window_arg(call);
  call.reply.ok(
      json{{"label", window ? window->label() : ""}, {"args", std::get<json>(call.args)}});
  return true;
}

// Runs `body` (an async function body) in the page and gives its awaited
// result as JSON text, spinning the loop until it arrives.
std::string call_in_page(WebKitWebView* view, const char* body) {
  struct Wait {
    bool done = false;
    std::string text;
  } wait;
  webkit_web_view_call_async_javascript_function(
      view, body, -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* w = static_cast<Wait*>(data);
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(source), result, &error);
        if (value) {
          gchar* s = jsc_value_to_json(value, 0);
          w->text = s ? s : "undefined";
          g_free(s);
          g_object_unref(value);
        } else {
          w->text = std::string("error: ") + (error ? error->message : "?");
          if (error) g_error_free(error);
        }
        w->done = true;
      },
      &wait);
  gint64 until = g_get_monotonic_time() + 20 * G_USEC_PER_SEC;
  while (!wait.done && g_get_monotonic_time() < until) g_main_context_iteration(nullptr, TRUE);
  return wait.done ? wait.text : "timeout";
}

void wait_loaded(WebKitWebView* view) {
  gint64 until = g_get_monotonic_time() + 20 * G_USEC_PER_SEC;
  while (webkit_web_view_is_loading(view) && g_get_monotonic_time() < until)
    g_main_context_iteration(nullptr, TRUE);
}

TEST(Framework, WindowsBridgeAndExit) {
  if (!have_display()) GTEST_SKIP() << "no X display (run under xvfb-run)";
  auto built =
      fw::AppBuilder()
          .invoke_handler(test_handler)
          .setup([](fw::App& app) -> fw::Result<void> {
            app.manage(std::make_shared<int>(42));
            EXPECT_EQ(*app.state<int>(), 42);
            EXPECT_EQ(app.state<double>(), nullptr);

            fw::WindowDesc desc;
            desc.label = "main";
            desc.title = "Framework test";
            desc.min_inner_size = fw::Size{200, 100};
            auto window = app.create_window(desc);
            if (!window) return std::unexpected(window.error());
            auto again = app.create_window(desc);
            EXPECT_FALSE(again);
            if (!again) {
              EXPECT_EQ(again.error(), "a window with label `main` already exists");
            }

            // On the GTK thread a hook runs at once.
            WebKitWebView* view = nullptr;
            EXPECT_TRUE(window->with_platform_webview([&](WebKitWebView* v) { view = v; }));
            EXPECT_NE(view, nullptr);
            wait_loaded(view);
            EXPECT_EQ(window->url().value_or(""), "app://localhost/index.html");

            // The placeholder page came from the asset table.
            EXPECT_EQ(
                call_in_page(view,
                             "return document.doctype.name + ':' + document.body.children.length;"),
                "\"html:0\"");

            // Page calls: dispatch to the handler with the calling window, the
            // bridge's texts for names no handler or group answers.
            EXPECT_EQ(
                json::parse(
                    call_in_page(view, "return await __FW__.invoke('kavro_app_ready', {a: [1]});"),
                    nullptr, false),
                json::parse(R"({"label":"main","args":{"a":[1]}})"));
            EXPECT_EQ(call_in_page(view,
                                   "try { await __FW__.invoke('tolva_devtools', {}); } catch (e) "
                                   "{ return e; }"),
                      "\"Command tolva_devtools not found\"");
            EXPECT_EQ(call_in_page(view,
                                   "try { await __FW__.invoke('plugin:tray|new', {}); } catch (e) "
                                   "{ return e; }"),
                      "\"plugin tray not found\"");
            EXPECT_EQ(call_in_page(
                          view, "try { await __FW__.invoke('nope', {}); } catch (e) { return e; }"),
                      "\"Command nope not allowed by ACL\"");
            EXPECT_EQ(g_calls, (std::vector<std::string>{"kavro_app_ready", "tolva_devtools"}));

            // Window events reach listeners registered through the loop.
            auto events = std::make_shared<std::vector<std::string>>();
            EXPECT_TRUE(window->add_event_listener([events](const fw::WindowEvent& e) {
              switch (e.kind) {
                case fw::WindowEvent::Kind::Focused:
                  events->push_back(e.focused ? "focus" : "blur");
                  break;
                case fw::WindowEvent::Kind::CloseRequested:
                  events->push_back("close");
                  break;
                case fw::WindowEvent::Kind::Destroyed:
                  events->push_back("destroyed");
                  break;
                default:
                  break;
              }
            }));
            g_main_context_iteration(nullptr, FALSE);
            GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
            gtk_widget_send_focus_change(toplevel, gdk_event_new(GDK_FOCUS_CHANGE));

            // From another thread: calls wait for the GTK thread; the close is
            // queued and ends the loop with the last window.
            std::thread([w = *window, events] {
              EXPECT_EQ(w.url().value_or(""), "app://localhost/index.html");
              auto on_main = fw::main_thread::call([] { return fw::main_thread::is_main(); });
              EXPECT_TRUE(on_main && *on_main);
              EXPECT_TRUE(w.close());
            }).detach();
            return {};
          })
          .build(context());
  ASSERT_TRUE(built) << built.error();
  EXPECT_EQ((*built)->run(), 0);
  EXPECT_EQ(fw::Reply::unanswered_count(), 0u);
  EXPECT_EQ(fw::Reply::answered_twice_count(), 0u);
}

TEST(Framework, ExitRequestAndFailedSetup) {
  if (!have_display()) GTEST_SKIP() << "no X display (run under xvfb-run)";
  {
    auto app = fw::AppBuilder()
                   .setup([](fw::App& running) -> fw::Result<void> {
                     fw::WindowDesc desc;
                     desc.label = "w";
                     EXPECT_TRUE(running.create_window(desc));
                     std::thread([&running] { EXPECT_TRUE(running.request_exit(7)); }).detach();
                     return {};
                   })
                   .build(context());
    ASSERT_TRUE(app);
    EXPECT_EQ((*app)->run(), 7);
    // After the loop, operations fail instead of waiting for ever.
    EXPECT_FALSE((*app)->request_exit(1));
  }
  {
    testing::internal::CaptureStderr();
    auto app = fw::AppBuilder()
                   .setup([](fw::App&) -> fw::Result<void> { return std::unexpected("no way"); })
                   .build(context());
    ASSERT_TRUE(app);
    EXPECT_EQ((*app)->run(), 101);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Failed to setup app: no way\n");
  }
}

}  // namespace

// The main window's focus listener of the signed-out watcher, on a real
// display and web view: its tick runs on the GTK thread, where the clear
// cannot be waited for, so the wall is loaded from the clear's end. Needs an
// X display (CTest runs it under xvfb-run).
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "src/signin/watcher.h"
#include "tests/unit/display_app.h"
#include "tests/unit/temp_dir.h"

namespace {

namespace fs = std::filesystem;

using kavro::testing::spin_until;

class FocusWatchTest : public kavro::testing::DisplayAppTest {
 protected:
  void SetUp() override {
    fw::WindowDesc desc;
    desc.url = fw::WindowUrl::external("about:blank");
    desc.inner_size = {640, 480};
    start_app(desc, Groups::None);
    if (IsSkipped() || HasFatalFailure()) return;

    temp_ = kavro::testing::TempDir::make("kavro-watch-test");
    ASSERT_TRUE(temp_);
    dir_ = temp_->path();
    setenv("KAVRO_SIGNIN_DIR", dir_.c_str(), 1);
  }
  void TearDown() override {
    if (IsSkipped()) return;
    unsetenv("KAVRO_SIGNIN_DIR");
    DisplayAppTest::TearDown();
  }

  WebKitWebView* view() { return s_->windows.at("main")->webview; }
  WebKitCookieManager* cookies() {
    return webkit_website_data_manager_get_cookie_manager(
        webkit_web_view_get_website_data_manager(view()));
  }
  std::string uri() {
    const gchar* u = webkit_web_view_get_uri(view());
    return u ? u : "";
  }
  void write_marker(std::int64_t value) { std::ofstream(dir_ / "signed-out-at") << value << "\n"; }

  // The number of cookies the web view's context holds for the service.
  int service_cookies() {
    struct Got {
      bool done = false;
      int n = -1;
    } got;
    webkit_cookie_manager_get_cookies(
        cookies(), "https://app.kavro.io/", nullptr,
        [](GObject* src, GAsyncResult* res, gpointer data) {
          auto* g = static_cast<Got*>(data);
          GList* list =
              webkit_cookie_manager_get_cookies_finish(WEBKIT_COOKIE_MANAGER(src), res, nullptr);
          g->n = int(g_list_length(list));
          g_list_free_full(list, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
          g->done = true;
        },
        &got);
    spin_until([&] { return got.done; });
    return got.n;
  }

  std::optional<kavro::testing::TempDir> temp_;
  fs::path dir_;
};

TEST_F(FocusWatchTest, GainingTheFocusAfterASignOutElsewhereClearsTheDataAndShowsTheWall) {
  ASSERT_TRUE(spin_until([&] { return uri() == "about:blank"; })) << uri();
  bool added = false;
  SoupCookie* cookie = soup_cookie_new("kvh", "1", "app.kavro.io", "/", 3600);
  soup_cookie_set_secure(cookie, TRUE);
  webkit_cookie_manager_add_cookie(
      cookies(), cookie, nullptr,
      [](GObject*, GAsyncResult*, gpointer data) { *static_cast<bool*>(data) = true; }, &added);
  soup_cookie_free(cookie);
  ASSERT_TRUE(spin_until([&] { return added; }));
  ASSERT_EQ(service_cookies(), 1);

  const std::string wall = "data:text/html,wall";
  const kavro::WatchState state{*main_, wall};
  kavro::last_signed_out_seen = 500;
  write_marker(1000);

  // Losing the focus is not a look at the marker.
  kavro::on_main_window_event(state, fw::WindowEvent::focus(false));
  EXPECT_EQ(kavro::last_signed_out_seen.load(), 500);

  testing::internal::CaptureStderr();
  kavro::on_main_window_event(state, fw::WindowEvent::focus(true));
  EXPECT_EQ(kavro::last_signed_out_seen.load(), 1000);
  EXPECT_TRUE(spin_until([&] { return uri() == wall; })) << uri();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[kavro-signin] signed out elsewhere: clearing this app's cookies and showing the "
            "sign-in wall\n");
  EXPECT_EQ(service_cookies(), 0);

  // The same marker again, or a smaller one: the window stays where it is.
  webkit_web_view_load_uri(view(), "about:blank");
  ASSERT_TRUE(spin_until([&] { return uri() == "about:blank"; })) << uri();
  for (std::int64_t marker : {1000, 999}) {
    write_marker(marker);
    kavro::on_main_window_event(state, fw::WindowEvent::focus(true));
    spin_until([&] { return uri() != "about:blank"; }, 1);
    EXPECT_EQ(uri(), "about:blank") << marker;
    EXPECT_EQ(kavro::last_signed_out_seen.load(), 1000);
  }
}

}  // namespace

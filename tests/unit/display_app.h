// For tests that need a real GTK display and WebKit web view (CTest runs them
// under xvfb-run): the application built from the compiled-in context and
// its main window, all on the test's own thread, which is the GTK thread.
#pragma once

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <memory>
#include <optional>

#include "framework/app_state.h"
#include "framework/groups/groups.h"
#include "framework/main_thread.h"
#include "manifest/context.h"

namespace kavro::testing {

// Spins the GTK loop until `done` holds or `seconds` pass.
template <class F>
bool spin_until(F done, int seconds = 10) {
  gint64 until = g_get_monotonic_time() + seconds * G_USEC_PER_SEC;
  while (!done() && g_get_monotonic_time() < until) g_main_context_iteration(nullptr, FALSE);
  return done();
}

class DisplayAppTest : public ::testing::Test {
 protected:
  enum class Groups { None, Standard };

  // Skips the test without a display; otherwise makes the application and
  // its window "main" from `desc` (its label is set here).
  void start_app(fw::WindowDesc desc, Groups groups) {
    if (!std::getenv("DISPLAY") || !gtk_init_check(nullptr, nullptr)) {
      GTEST_SKIP() << "no X display (run under xvfb-run)";
    }
    fw::main_thread::bind_current();
    fw::main_thread::set_accepting(true);
    auto ctx = kavro::manifest::app_context(kavro::manifest::compiled_assets());
    ASSERT_TRUE(ctx) << ctx.error();
    auto state = std::make_unique<fw::AppState>();
    state->context = std::move(*ctx);
    if (groups == Groups::Standard) fw::groups::register_standard_groups(*state);
    s_ = state.get();
    app_ = std::make_unique<fw::App>(std::move(state));
    desc.label = "main";
    auto window = app_->create_window(desc);
    ASSERT_TRUE(window) << window.error();
    main_.emplace(*window);
  }

  void TearDown() override {
    main_.reset();
    app_.reset();
    fw::main_thread::set_accepting(false);
  }

  fw::AppState* s_ = nullptr;
  std::unique_ptr<fw::App> app_;
  std::optional<fw::Window> main_;
};

}  // namespace kavro::testing

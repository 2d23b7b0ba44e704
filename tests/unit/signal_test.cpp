// connect_signal and SignalConnection on plain GIO objects: the handler's
// arguments and answer, its end when either side goes, and its callable
// destroyed exactly once on every path.
#include "framework/signal.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace {

using fw::connect_signal;
using fw::SignalConnection;

// A move-only part of a callable that counts its own destruction (moved-
// from copies do not count).
struct Counted {
  explicit Counted(int* count) : destroyed(count) {}
  Counted(Counted&& o) noexcept : destroyed(std::exchange(o.destroyed, nullptr)) {}
  Counted(const Counted&) = delete;
  Counted& operator=(const Counted&) = delete;
  Counted& operator=(Counted&&) = delete;
  ~Counted() {
    if (destroyed) ++*destroyed;
  }
  int* destroyed;
};

void count_complaint(const gchar*, GLogLevelFlags, const gchar*, gpointer data) {
  ++*static_cast<int*>(data);
}

class SignalTest : public ::testing::Test {
 protected:
  // GObject's complaints (a handler id it does not know, a call on an
  // instance that is gone) are counted: none may come unless a test says so.
  void SetUp() override {
    log_handler_ = g_log_set_handler("GLib-GObject",
                                     GLogLevelFlags(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING),
                                     count_complaint, &complaints_);
    action_ = g_simple_action_new("act", nullptr);
  }
  void TearDown() override {
    if (action_) g_object_unref(action_);
    g_log_remove_handler("GLib-GObject", log_handler_);
    EXPECT_EQ(complaints_, expected_complaints_);
  }
  // Emits "activate" on the action.
  void activate() { g_action_activate(G_ACTION(action_), nullptr); }
  void drop_action() { g_object_unref(std::exchange(action_, nullptr)); }

  // A handler of "activate" that counts its calls and its destruction.
  SignalConnection counting_handler() {
    return connect_signal(
        action_, "activate",
        [this, c = Counted(&destroyed_)](GSimpleAction*, GVariant*) { ++calls_; });
  }

  guint log_handler_ = 0;
  int complaints_ = 0;
  int expected_complaints_ = 0;
  GSimpleAction* action_ = nullptr;
  int calls_ = 0;
  int destroyed_ = 0;
};

TEST_F(SignalTest, CallableGetsTheSignalsArgumentsAndGivesItsAnswer) {
  GDBusAuthObserver* observer = g_dbus_auth_observer_new();
  std::string seen;
  SignalConnection c = connect_signal(
      observer, "allow-mechanism", [&seen](GDBusAuthObserver*, const gchar* mechanism) -> gboolean {
        seen = mechanism;
        return std::string(mechanism) != "ANONYMOUS";
      });
  EXPECT_TRUE(c.connected());
  EXPECT_TRUE(g_dbus_auth_observer_allow_mechanism(observer, "EXTERNAL"));
  EXPECT_EQ(seen, "EXTERNAL");
  EXPECT_FALSE(g_dbus_auth_observer_allow_mechanism(observer, "ANONYMOUS"));
  EXPECT_EQ(seen, "ANONYMOUS");
  c.disconnect();
  // The default handler answers alone again.
  EXPECT_TRUE(g_dbus_auth_observer_allow_mechanism(observer, "ANONYMOUS"));
  g_object_unref(observer);
}

TEST_F(SignalTest, GenericCallableWithItsSignatureNamed) {
  GSimpleAction* from = nullptr;
  SignalConnection c = connect_signal<void(GSimpleAction*, GVariant*)>(
      action_, "activate", [&from](auto* action, auto*) { from = action; });
  activate();
  EXPECT_EQ(from, action_);
}

TEST_F(SignalTest, ConnectionDestroyedFirstEndsTheHandler) {
  std::optional<SignalConnection> c = counting_handler();
  activate();
  EXPECT_EQ(calls_, 1);
  EXPECT_EQ(destroyed_, 0);
  c.reset();
  EXPECT_EQ(destroyed_, 1);
  activate();
  EXPECT_EQ(calls_, 1);
  drop_action();
  EXPECT_EQ(destroyed_, 1);
}

TEST_F(SignalTest, InstanceFinalizedFirstEndsTheHandler) {
  SignalConnection c = counting_handler();
  activate();
  drop_action();
  EXPECT_EQ(destroyed_, 1);
  EXPECT_FALSE(c.connected());
  // Nothing left to end, and nothing touches the gone instance.
  c.disconnect();
  c.block();
  c = SignalConnection();
  EXPECT_EQ(destroyed_, 1);
  EXPECT_EQ(calls_, 1);
}

TEST_F(SignalTest, DisconnectEndsTheHandlerOnce) {
  SignalConnection c = counting_handler();
  c.disconnect();
  EXPECT_FALSE(c.connected());
  EXPECT_EQ(destroyed_, 1);
  c.disconnect();
  activate();
  drop_action();
  EXPECT_EQ(calls_, 0);
  EXPECT_EQ(destroyed_, 1);
}

TEST_F(SignalTest, DisconnectFromInsideTheHandlerKeepsItUntilItReturns) {
  SignalConnection c;
  int destroyed_while_running = -1;
  c = connect_signal(action_, "activate", [&, k = Counted(&destroyed_)](GSimpleAction*, GVariant*) {
    ++calls_;
    c.disconnect();
    // The callable (and what it holds) is still there.
    destroyed_while_running = destroyed_;
    EXPECT_NE(k.destroyed, nullptr);
  });
  activate();
  EXPECT_EQ(destroyed_while_running, 0);
  EXPECT_EQ(destroyed_, 1);
  activate();
  EXPECT_EQ(calls_, 1);
}

TEST_F(SignalTest, DetachedHandlerLivesUntilTheInstanceGoes) {
  counting_handler().detach();
  activate();
  activate();
  EXPECT_EQ(calls_, 2);
  EXPECT_EQ(destroyed_, 0);
  drop_action();
  EXPECT_EQ(destroyed_, 1);
}

TEST_F(SignalTest, WatchedObjectDisposedEndsTheHandler) {
  GObject* other = G_OBJECT(g_simple_action_new("other", nullptr));
  SignalConnection c = counting_handler();
  c.watch(other);
  activate();
  g_object_unref(other);
  EXPECT_EQ(destroyed_, 1);
  EXPECT_FALSE(c.connected());
  activate();
  EXPECT_EQ(calls_, 1);
}

TEST_F(SignalTest, AssigningAnotherConnectionEndsTheOldHandler) {
  SignalConnection c = counting_handler();
  int other_calls = 0;
  c = connect_signal(action_, "activate", [&](GSimpleAction*, GVariant*) { ++other_calls; });
  EXPECT_EQ(destroyed_, 1);
  activate();
  EXPECT_EQ(calls_, 0);
  EXPECT_EQ(other_calls, 1);
  // A moved connection still ends its handler, once.
  SignalConnection moved = std::move(c);
  EXPECT_FALSE(c.connected());
  EXPECT_TRUE(moved.connected());
  moved = SignalConnection();
  activate();
  EXPECT_EQ(other_calls, 1);
}

TEST_F(SignalTest, BlockedHandlerIsSkipped) {
  SignalConnection c = counting_handler();
  c.block();
  activate();
  EXPECT_EQ(calls_, 0);
  c.unblock();
  activate();
  EXPECT_EQ(calls_, 1);
}

TEST_F(SignalTest, StdFunctionCallable) {
  std::function<void(GSimpleAction*, GVariant*)> fn = [this](GSimpleAction*, GVariant*) {
    ++calls_;
  };
  SignalConnection c = connect_signal(action_, "activate", std::move(fn));
  activate();
  EXPECT_EQ(calls_, 1);
}

TEST_F(SignalTest, UnknownSignalConnectsNothingAndDropsTheCallable) {
  // GObject says once that there is no such signal.
  expected_complaints_ = 1;
  SignalConnection c =
      connect_signal(action_, "no-such-signal", [k = Counted(&destroyed_)](GSimpleAction*) {});
  EXPECT_FALSE(c.connected());
  EXPECT_EQ(destroyed_, 1);
}

}  // namespace

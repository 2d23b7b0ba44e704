// Connecting a GObject signal to a C++ callable. The handler owns the
// callable (a lambda, a std::function or any move-only callable) and
// destroys it exactly once, when the handler goes: disconnected through its
// SignalConnection, or destroyed with the instance that emits the signal.
// A SignalConnection ends the handler when it is destroyed itself, and
// knows when the instance went first, so that nothing dangles either way.
//
// The callable (or plain function) takes the signal's arguments, the instance first, without
// the C handler's final user-data pointer, and returns what the signal's C
// handler returns:
//   auto c = connect_signal(widget, "focus-in-event",
//                           [](GtkWidget*, GdkEvent*) -> gboolean { return FALSE; });
// A generic callable (auto parameters) names the signature instead:
//   connect_signal<void(GtkWidget*)>(widget, "destroy", [](auto*) {});
//
// Handlers run, and connections are made, ended and destroyed, on the
// thread that emits the instance's signals: for widgets and web views, the
// GTK thread.
#pragma once

#include <glib-object.h>

#include <memory>
#include <type_traits>
#include <utility>

namespace fw {

namespace signal_detail {

// What a handler and its SignalConnection share: the instance while the
// handler is there, null once the handler is gone.
struct Link {
  gpointer instance = nullptr;
  gulong id = 0;
  GClosure* closure = nullptr;
};

// What a handler gets as its user data: the callable it runs, and the Link
// it shares with its SignalConnection.
template <class F>
struct Slot {
  F fn;
  std::shared_ptr<Link> link;
};

// The signature R(A...) of a function pointer or of a callable's one call
// operator.
template <class M>
struct MemberSignature;
template <class C, class R, class... A>
struct MemberSignature<R (C::*)(A...)> {
  using type = R(A...);
};
template <class C, class R, class... A>
struct MemberSignature<R (C::*)(A...) const> {
  using type = R(A...);
};
template <class C, class R, class... A>
struct MemberSignature<R (C::*)(A...) noexcept> {
  using type = R(A...);
};
template <class C, class R, class... A>
struct MemberSignature<R (C::*)(A...) const noexcept> {
  using type = R(A...);
};
template <class F>
struct OwnSignature {
  using type = typename MemberSignature<decltype(&F::operator())>::type;
};
template <class R, class... A>
struct OwnSignature<R (*)(A...)> {
  using type = R(A...);
};
// `Named`, or the callable's own signature when `Named` is void.
template <class Named, class F>
struct Signature {
  using type = Named;
};
template <class F>
struct Signature<void, F> : OwnSignature<F> {};

// The C handler: the signal's arguments, then the slot as user data.
template <class F, class Signature>
struct Trampoline;
template <class F, class R, class... A>
struct Trampoline<F, R(A...)> {
  static R call(A... args, gpointer data) noexcept {
    return static_cast<Slot<F>*>(data)->fn(args...);
  }
};

// The closure's finalizer: the handler is gone, and the callable with it.
template <class F>
void destroy_slot(gpointer data, GClosure*) {
  std::unique_ptr<Slot<F>> slot(static_cast<Slot<F>*>(data));
  slot->link->instance = nullptr;
  slot->link->closure = nullptr;
}

}  // namespace signal_detail

// One handler of one signal. Move-only; destroying or reassigning it ends
// the handler, unless it was detached.
class [[nodiscard]] SignalConnection {
 public:
  SignalConnection() = default;
  explicit SignalConnection(std::shared_ptr<signal_detail::Link> link) : link_(std::move(link)) {}
  SignalConnection(const SignalConnection&) = delete;
  SignalConnection& operator=(const SignalConnection&) = delete;
  SignalConnection(SignalConnection&& o) noexcept = default;
  SignalConnection& operator=(SignalConnection&& o) noexcept {
    if (this != &o) {
      disconnect();
      link_ = std::move(o.link_);
    }
    return *this;
  }
  ~SignalConnection() { disconnect(); }

  // Whether the handler is still there (neither disconnected nor destroyed
  // with its instance).
  bool connected() const { return link_ && link_->instance && is_connected(*link_); }

  // Ends the handler: it is not called again, and its callable is
  // destroyed (once a call under way has returned). Nothing when the
  // handler is gone already.
  void disconnect() {
    auto link = std::exchange(link_, nullptr);
    if (link && link->instance && is_connected(*link)) {
      g_signal_handler_disconnect(link->instance, link->id);
    }
  }

  // The handler also ends when `other` (a GObject) is disposed, as with
  // g_signal_connect_object: for a callable that uses `other`.
  SignalConnection& watch(gpointer other) & {
    if (link_ && link_->closure) g_object_watch_closure(G_OBJECT(other), link_->closure);
    return *this;
  }
  SignalConnection&& watch(gpointer other) && { return std::move(watch(other)); }

  // Emissions of the signal skip the handler until unblock().
  void block() const {
    if (connected()) g_signal_handler_block(link_->instance, link_->id);
  }
  void unblock() const {
    if (connected()) g_signal_handler_unblock(link_->instance, link_->id);
  }

  // Leaves the handler to the instance: it lives until the instance goes
  // (or a watched object does).
  void detach() && { link_.reset(); }

 private:
  // The instance removes its handlers before their closures go; a closure
  // that a running emission still holds outlives its handler.
  static bool is_connected(const signal_detail::Link& link) {
    return g_signal_handler_is_connected(link.instance, link.id);
  }

  std::shared_ptr<signal_detail::Link> link_;
};

// Connects `callable` to `detailed_signal` of `instance` (a GObject). With
// `Signature` void, the signature is the callable's own call operator's.
// An unknown signal connects nothing (GLib logs it): the connection answers
// connected() false and the callable is destroyed at once.
template <class Signature = void, class F>
SignalConnection connect_signal(gpointer instance, const char* detailed_signal, F callable) {
  using Callable = std::decay_t<F>;
  using Sig = typename signal_detail::Signature<Signature, Callable>::type;
  auto link = std::make_shared<signal_detail::Link>();
  // The closure owns the slot; the handler owns the closure. A closure that
  // no handler took goes with the last reference here.
  GClosure* closure = g_cclosure_new(
      G_CALLBACK((&signal_detail::Trampoline<Callable, Sig>::call)),
      std::make_unique<signal_detail::Slot<Callable>>(std::move(callable), link).release(),
      &signal_detail::destroy_slot<Callable>);
  g_closure_ref(closure);
  g_closure_sink(closure);
  link->closure = closure;
  link->id = g_signal_connect_closure(instance, detailed_signal, closure, FALSE);
  if (link->id != 0) link->instance = instance;
  g_closure_unref(closure);
  return SignalConnection(std::move(link));
}

}  // namespace fw

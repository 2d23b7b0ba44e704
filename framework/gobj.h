// Small owners for GLib/GObject values, so that no path leaks a reference.
#pragma once

#include <glib-object.h>

#include <string>
#include <utility>

namespace fw {

// Holds one strong reference to a GObject.
template <class T>
class Gobj {
 public:
  Gobj() = default;
  // Takes over a reference the caller owns (a "transfer full" return value).
  static Gobj adopt(T* p) { return Gobj(p); }
  // Adds a reference of its own to a borrowed pointer.
  static Gobj ref(T* p) { return Gobj(p ? static_cast<T*>(g_object_ref(p)) : nullptr); }

  Gobj(const Gobj& o) : p_(o.p_ ? static_cast<T*>(g_object_ref(o.p_)) : nullptr) {}
  Gobj(Gobj&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  Gobj& operator=(Gobj o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~Gobj() {
    if (p_) g_object_unref(p_);
  }

  T* get() const { return p_; }
  T* release() { return std::exchange(p_, nullptr); }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  explicit Gobj(T* p) : p_(p) {}
  T* p_ = nullptr;
};

// Owns a g_malloc'ed string.
class Gstr {
 public:
  explicit Gstr(gchar* s = nullptr) : s_(s) {}
  Gstr(const Gstr&) = delete;
  Gstr& operator=(const Gstr&) = delete;
  Gstr(Gstr&& o) noexcept : s_(std::exchange(o.s_, nullptr)) {}
  ~Gstr() { g_free(s_); }
  const gchar* get() const { return s_; }
  std::string str() const { return s_ ? std::string(s_) : std::string(); }

 private:
  gchar* s_;
};

// Owns a GError and turns it into text at the boundary.
class Gerror {
 public:
  Gerror() = default;
  Gerror(const Gerror&) = delete;
  Gerror& operator=(const Gerror&) = delete;
  ~Gerror() {
    if (e_) g_error_free(e_);
  }
  GError** out() { return &e_; }
  explicit operator bool() const { return e_ != nullptr; }
  std::string message() const { return e_ && e_->message ? e_->message : "unknown error"; }

 private:
  GError* e_ = nullptr;
};

}  // namespace fw

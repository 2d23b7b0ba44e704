// Window queries through Xlib (see x11.h).
#include "tests/e2e/harness/x11.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>

namespace e2e {
namespace {

// Windows come and go while they are read: a BadWindow is expected, and Xlib's
// default handler would end the test program.
int ignore_x_errors(Display*, XErrorEvent*) {
  // Xlib ignores the returned value. The call that failed reports the error itself through a zero,
  // null or non-Success result, which is why the queries below check theirs.
  return 0;
}

struct XFreeDeleter {
  void operator()(void* p) const {
    if (p != nullptr) XFree(p);
  }
};
template <class T>
using XPtr = std::unique_ptr<T, XFreeDeleter>;

// A whole property: its type, format and items (for format 32, Xlib hands
// out one long per item).
struct Property {
  Atom type = None;
  int format = 0;
  unsigned long items = 0;
  XPtr<unsigned char> data;
};

// A property that exists with a type other than the one asked for still yields a result: Xlib then
// fills in the real type and format but leaves items at 0. Callers must therefore check items, and
// the format, before they index the data.
std::optional<Property> get_property(Display* d, Window w, Atom name, Atom type = AnyPropertyType) {
  Property p;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  // The length limit counts 32-bit units, so 1L << 24 allows 64 MiB, and False leaves the property
  // on the window. The call itself succeeds for a property that is not set; only the type None
  // tells that case.
  if (XGetWindowProperty(d, w, name, 0, 1L << 24, False, type, &p.type, &p.format, &p.items, &after,
                         &data) != Success) {
    return std::nullopt;
  }
  p.data.reset(data);
  if (p.type == None) return std::nullopt;
  return p;
}

// An atom the server cannot name comes back as its decimal number, so a list keeps its length and
// the odd entry stays visible.
std::string atom_name(Display* d, Atom atom) {
  XPtr<char> name(XGetAtomName(d, atom));
  return name ? std::string(name.get()) : std::to_string(atom);
}

std::vector<std::string> atom_list(Display* d, Window w, Atom name) {
  std::vector<std::string> out;
  auto p = get_property(d, w, name, XA_ATOM);
  if (!p || p->format != 32) return out;
  const auto* atoms = reinterpret_cast<const long*>(p->data.get());
  for (unsigned long i = 0; i < p->items; ++i) out.push_back(atom_name(d, atoms[i]));
  return out;
}

// Appends all descendants of `w`, each parent before its children and `w` itself left out. A
// window that vanished during the walk makes XQueryTree return 0 and just ends that branch.
void collect(Display* d, Window w, std::vector<Window>& out) {
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(d, w, &root, &parent, &children, &count) == 0) return;
  XPtr<Window> guard(children);
  for (unsigned int i = 0; i < count; ++i) {
    out.push_back(children[i]);
    collect(d, children[i], out);
  }
}

}  // namespace

struct X11::Connection {
  Display* display = nullptr;
  ~Connection() {
    if (display != nullptr) XCloseDisplay(display);
  }
  // False makes the server create an atom that does not exist yet, so comparing with the result is
  // meaningful even before a client has used the name.
  Atom atom(const char* name) const { return XInternAtom(display, name, False); }
  std::vector<StateRequest> state_requests;
};

bool WindowInfo::has_state(std::string_view atom) const {
  return std::ranges::find(net_wm_state, atom) != net_wm_state.end();
}

// Optional parts appear only when the window supplied them: no "decorated" or "undecorated" means
// that its hints did not say. The stream goes back to decimal after the id, otherwise a width of
// 1280 would print as 500.
std::string WindowInfo::describe() const {
  std::ostringstream out;
  out << "window 0x" << std::hex << id << std::dec << " '" << title << "' class '" << wm_class
      << "' " << (mapped ? "mapped" : "unmapped") << (override_redirect ? " override-redirect" : "")
      << " " << width << "x" << height << "+" << x << "+" << y << " state [";
  for (const auto& s : net_wm_state) out << " " << s;
  out << " ] type [";
  for (const auto& t : window_type) out << " " << t;
  out << " ]";
  if (min_size) out << " min " << min_size->first << "x" << min_size->second;
  if (max_size) out << " max " << max_size->first << "x" << max_size->second;
  if (decorated) out << (*decorated ? " decorated" : " undecorated");
  if (focused) out << " focused";
  out << " icons " << icon_sizes.size();
  return out.str();
}

X11::X11(std::unique_ptr<Connection> c) : c_(std::move(c)) {}
// The move operations and the destructor are defined here because the header only declares
// Connection, and unique_ptr needs the complete type to delete it. A moved-from X11 holds a null
// connection and must not be queried.
X11::X11(X11&&) noexcept = default;
X11& X11::operator=(X11&&) noexcept = default;
X11::~X11() = default;

std::expected<X11, std::string> X11::open() {
  const char* name = std::getenv("DISPLAY");
  if (name == nullptr || *name == '\0') return std::unexpected("DISPLAY is not set");
  auto c = std::make_unique<Connection>();
  c->display = XOpenDisplay(name);
  if (c->display == nullptr) return std::unexpected(std::string("cannot open display ") + name);
  // The handler applies to the whole process, not just to this connection, so errors on any other
  // display the test opens are ignored as well.
  XSetErrorHandler(ignore_x_errors);
  return X11(std::move(c));
}

std::vector<WindowInfo> X11::windows_of(pid_t pid) {
  Display* d = c_->display;
  const Atom net_wm_pid = c_->atom("_NET_WM_PID");
  std::vector<Window> all;
  collect(d, DefaultRootWindow(d), all);
  std::vector<WindowInfo> found;
  for (Window w : all) {
    // The pid comes from a property the client set, so windows without it are skipped, even if
    // they belong to the process. Format 32 items are read as long, which is how Xlib stores them
    // whatever the size of long.
    auto p = get_property(d, w, net_wm_pid, XA_CARDINAL);
    if (!p || p->format != 32 || p->items < 1) continue;
    if (static_cast<pid_t>(reinterpret_cast<const long*>(p->data.get())[0]) != pid) continue;

    WindowInfo info;
    info.id = w;
    XWindowAttributes attrs;
    if (XGetWindowAttributes(d, w, &attrs) == 0) continue;  // gone meanwhile
    // IsViewable also requires all ancestors to be mapped; a mapped window inside an unmapped
    // parent counts as not mapped here.
    info.mapped = attrs.map_state == IsViewable;
    info.override_redirect = attrs.override_redirect != 0;
    info.width = attrs.width;
    info.height = attrs.height;
    Window child = 0;
    // The x and y in attrs are relative to the parent, so the window's own origin is translated to
    // root coordinates instead.
    XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &info.x, &info.y, &child);

    if (auto name = get_property(d, w, c_->atom("_NET_WM_NAME"), c_->atom("UTF8_STRING"))) {
      info.title.assign(reinterpret_cast<const char*>(name->data.get()), name->items);
    } else if (auto legacy = get_property(d, w, XA_WM_NAME)) {
      info.title.assign(reinterpret_cast<const char*>(legacy->data.get()), legacy->items);
    }
    XClassHint hint{nullptr, nullptr};
    if (XGetClassHint(d, w, &hint) != 0) {
      // Xlib allocates the two strings separately, and each must be freed with XFree. A missing
      // half becomes empty but the dot stays, as in "name.".
      XPtr<char> instance(hint.res_name), klass(hint.res_class);
      info.wm_class =
          std::string(instance ? instance.get() : "") + "." + std::string(klass ? klass.get() : "");
    }
    info.net_wm_state = atom_list(d, w, c_->atom("_NET_WM_STATE"));
    // Motif hints: flags, functions, decorations, input mode, status.
    if (auto motif = get_property(d, w, c_->atom("_MOTIF_WM_HINTS"));
        motif && motif->format == 32 && motif->items >= 3) {
      const auto* v = reinterpret_cast<const long*>(motif->data.get());
      constexpr long kDecorationsFlag = 1L << 1;
      // The decorations item counts only when its flag bit is set. Flags 2 with decorations 0
      // gives false, while flags 0 leaves `decorated` empty whatever the third item holds.
      if (v[0] & kDecorationsFlag) info.decorated = v[2] != 0;
    }
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(d, &focus, &revert);
    // Only focus on exactly this window counts; focus on one of its child windows leaves this
    // false.
    info.focused = focus == w;
    info.window_type = atom_list(d, w, c_->atom("_NET_WM_WINDOW_TYPE"));

    XSizeHints hints{};
    long supplied = 0;
    if (XGetWMNormalHints(d, w, &hints, &supplied) != 0) {
      // The size fields mean something only when their flag is set, so an unset limit stays empty
      // instead of showing up as 0x0.
      if (hints.flags & PMinSize) info.min_size = std::pair{hints.min_width, hints.min_height};
      if (hints.flags & PMaxSize) info.max_size = std::pair{hints.max_width, hints.max_height};
    }

    if (auto icon = get_property(d, w, c_->atom("_NET_WM_ICON"), XA_CARDINAL);
        icon && icon->format == 32) {
      const auto* v = reinterpret_cast<const long*>(icon->data.get());
      unsigned long i = 0;
      // Images follow one another as width, height and then width * height pixels. A 16x16 image
      // takes 2 + 256 items, so the next one starts at item 258. A header that claims more than is
      // left, such as 3x3 (11 items) in a property of 10, ends the reading and keeps the sizes
      // found so far.
      while (i + 2 <= icon->items) {
        auto width = static_cast<std::uint32_t>(v[i]);
        auto height = static_cast<std::uint32_t>(v[i + 1]);
        const unsigned long pixels = static_cast<unsigned long>(width) * height;
        if (width == 0 || height == 0 || i + 2 + pixels > icon->items) break;
        info.icon_sizes.emplace_back(width, height);
        i += 2 + pixels;
      }
    }
    found.push_back(std::move(info));
  }
  return found;
}

std::vector<WindowInfo> X11::top_levels_of(pid_t pid) {
  std::vector<WindowInfo> out;
  for (auto& w : windows_of(pid)) {
    if (!w.mapped || w.override_redirect) continue;
    const bool normal =
        std::ranges::find(w.window_type, "_NET_WM_WINDOW_TYPE_NORMAL") != w.window_type.end();
    if (w.title.empty() && !normal) continue;
    out.push_back(std::move(w));
  }
  return out;
}

std::expected<WindowInfo, std::string> X11::wait_top_level(
    pid_t pid, const Deadline& deadline, std::function<bool(const WindowInfo&)> ready) {
  std::vector<WindowInfo> last;
  std::optional<WindowInfo> hit;
  // `hit` carries the result out of the polling, and the first match in tree order wins. `ready`
  // runs again on fresh data in each round, so it can wait for a title or a state that is set
  // late.
  poll_until(
      deadline,
      [&] {
        last = top_levels_of(pid);
        for (auto& w : last) {
          if (!ready || ready(w)) {
            hit = w;
            return true;
          }
        }
        return false;
      },
      50ms);
  if (hit) return *hit;
  std::string seen = "no matching top-level window of pid " + std::to_string(pid);
  // The message lists windows of every kind, not only top-level ones, so it also shows a window
  // that was rejected for being unmapped, override-redirect or untitled.
  auto all = windows_of(pid);
  seen += all.empty() ? "; it has no windows" : "; its windows:";
  for (const auto& w : all) seen += "\n  " + w.describe();
  return std::unexpected(seen);
}

std::optional<Screenshot> X11::capture(int x, int y, int width, int height) {
  Display* d = c_->display;
  const int screen_w = DisplayWidth(d, DefaultScreen(d));
  const int screen_h = DisplayHeight(d, DefaultScreen(d));
  // Both edges are clamped, not the size: x -10 with width 100 gives left 0, right 90 and a shot
  // 90 wide. The shot's x and y are the clamped corner, and its at() counts from there.
  const int left = std::clamp(x, 0, screen_w), top = std::clamp(y, 0, screen_h);
  const int right = std::clamp(x + width, 0, screen_w),
            bottom = std::clamp(y + height, 0, screen_h);
  if (right <= left || bottom <= top) return std::nullopt;
  XImage* image = XGetImage(d, DefaultRootWindow(d), left, top, unsigned(right - left),
                            unsigned(bottom - top), AllPlanes, ZPixmap);
  if (image == nullptr) return std::nullopt;
  // The channel of a pixel value under `mask`, as 0..255.
  auto channel = [](unsigned long value, unsigned long mask) -> std::uint32_t {
    // Without this check an empty mask would keep the loop below from ever finding a set bit.
    if (mask == 0) return 0;
    int shift = 0;
    while (((mask >> shift) & 1) == 0) ++shift;
    const unsigned long max = mask >> shift;
    // Scales the channel's own range to 0..255. A 5-bit channel has max 31, so 31 becomes 255 and
    // 16 becomes 131; an 8-bit channel is unchanged.
    return std::uint32_t(((value & mask) >> shift) * 255 / max);
  };
  Screenshot shot{left, top, right - left, bottom - top, {}};
  shot.pixels.reserve(std::size_t(shot.width) * shot.height);
  for (int py = 0; py < shot.height; ++py) {
    for (int px = 0; px < shot.width; ++px) {
      const unsigned long v = XGetPixel(image, px, py);
      shot.pixels.push_back(channel(v, image->red_mask) << 16 | channel(v, image->green_mask) << 8 |
                            channel(v, image->blue_mask));
    }
  }
  XDestroyImage(image);
  return shot;
}

bool X11::request_close(unsigned long window) {
  Display* d = c_->display;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = c_->atom("WM_PROTOCOLS");
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(c_->atom("WM_DELETE_WINDOW"));
  event.xclient.data.l[1] = CurrentTime;
  // A nonzero result only says that Xlib could encode the event. Whether the window still exists
  // or its program reacts has to be seen from the program, for example by waiting for its exit.
  const bool sent = XSendEvent(d, window, False, NoEventMask, &event) != 0;
  XFlush(d);
  return sent;
}

void X11::unmap(unsigned long window) {
  Display* d = c_->display;
  XUnmapWindow(d, window);
  // Waits until the server has processed the unmap, so the window is already hidden when the
  // caller goes on.
  XSync(d, False);
}

bool X11::watch_state_requests() {
  Display* d = c_->display;
  // Clients send these with the substructure masks on the root window;
  // selecting the notify mask (not the redirect mask a window manager holds)
  // lets them be seen without acting as a window manager.
  XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
  // Once this returns the selection is in force, so requests from a program started afterwards are
  // not missed.
  XSync(d, False);
  return true;
}

std::vector<StateRequest> X11::state_requests() {
  Display* d = c_->display;
  const Atom net_wm_state = c_->atom("_NET_WM_STATE");
  // Fetches what the server has already sent into the local queue; False keeps those events
  // instead of discarding them. The loop reads only while something is pending and so does not
  // block.
  XSync(d, False);
  while (XPending(d) > 0) {
    XEvent event;
    XNextEvent(d, &event);
    // The mask selected on the root window also delivers creation, mapping and similar events,
    // which are dropped here.
    if (event.type != ClientMessage || event.xclient.message_type != net_wm_state) continue;
    StateRequest request;
    request.window = event.xclient.window;
    const long action = event.xclient.data.l[0];
    request.action = action == 0 ? "remove" : action == 1 ? "add" : "toggle";
    // One message can change two states at once, as maximizing does with its vertical and
    // horizontal atoms; a 0 means that the slot is unused.
    for (int i : {1, 2}) {
      if (event.xclient.data.l[i] != 0) {
        request.states.push_back(atom_name(d, static_cast<Atom>(event.xclient.data.l[i])));
      }
    }
    c_->state_requests.push_back(std::move(request));
  }
  // Returns a copy of the whole list and clears nothing, so a later call repeats the earlier
  // requests before the new ones.
  return c_->state_requests;
}

}  // namespace e2e

// Icons and accelerators of page menu items, menu bar shortcuts, and context
// menus shown over a window until they close (GTK thread).
#include "framework/groups/menu_widgets.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "framework/groups/accelerator.h"
#include "framework/main_thread.h"
#include "framework/signal.h"

namespace fw::groups {
namespace {

// The accelerator `text` names, as GTK takes it, or nothing.
std::optional<std::pair<guint, GdkModifierType>> gtk_accelerator(const std::string& text) {
  if (text.empty()) return std::nullopt;
  auto read = parse_accelerator(text);
  if (!read) return std::nullopt;
  const guint key = gdk_keyval_from_name(read->key.c_str());
  if (key == 0 || key == GDK_KEY_VoidSymbol) return std::nullopt;
  int mods = 0;
  if (read->ctrl) mods |= GDK_CONTROL_MASK;
  if (read->shift) mods |= GDK_SHIFT_MASK;
  if (read->alt) mods |= GDK_MOD1_MASK;
  if (read->super) mods |= GDK_SUPER_MASK;
  return std::pair{gdk_keyval_to_lower(key), GdkModifierType(mods)};
}

// The item's label: its child, or the label beside its icon.
GtkLabel* item_label(GtkWidget* item) {
  GtkWidget* child = gtk_bin_get_child(GTK_BIN(item));
  if (!child) return nullptr;
  if (GTK_IS_LABEL(child)) return GTK_LABEL(child);
  if (!GTK_IS_CONTAINER(child)) return nullptr;
  GtkLabel* found = nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(child));
  for (GList* l = children; l && !found; l = l->next) {
    if (GTK_IS_LABEL(l->data)) found = GTK_LABEL(l->data);
  }
  g_list_free(children);
  return found;
}

// The image's pixels at the size of a menu icon (kept in proportion), for
// the item's scale.
GtkWidget* image_icon(const Image& image, GtkWidget* item) {
  int width = 16, height = 16;
  gtk_icon_size_lookup(GTK_ICON_SIZE_MENU, &width, &height);
  const int scale = std::max(1, gtk_widget_get_scale_factor(item));
  // Only read while the scaled copy is made.
  Gobj<GdkPixbuf> pixels = Gobj<GdkPixbuf>::adopt(
      gdk_pixbuf_new_from_data(image.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, int(image.width),
                               int(image.height), int(image.width) * 4, nullptr, nullptr));
  const double fit =
      std::min(double(width * scale) / image.width, double(height * scale) / image.height);
  const int w = std::max(1, int(std::lround(image.width * fit)));
  const int h = std::max(1, int(std::lround(image.height * fit)));
  Gobj<GdkPixbuf> sized = Gobj<GdkPixbuf>::adopt(
      w == int(image.width) && h == int(image.height)
          ? gdk_pixbuf_copy(pixels.get())
          : gdk_pixbuf_scale_simple(pixels.get(), w, h, GDK_INTERP_BILINEAR));
  if (!sized) return nullptr;
  cairo_surface_t* surface = gdk_cairo_surface_create_from_pixbuf(sized.get(), scale, nullptr);
  GtkWidget* icon = gtk_image_new_from_surface(surface);
  cairo_surface_destroy(surface);
  return icon;
}

// A point's coordinate in whole pixels, within what the window system takes.
int pixel(double logical) {
  if (std::isnan(logical)) return 0;
  return int(std::lround(std::clamp(logical, -32768.0, 32767.0)));
}

void on_context_menu_closed(GtkMenuShell* shell) {
  // Destroyed once the activation that closed it has run.
  Gobj<GtkWidget> held = Gobj<GtkWidget>::ref(GTK_WIDGET(shell));
  main_thread::queue([held] { gtk_widget_destroy(held.get()); });
}

bool has_items(GtkWidget* menu) {
  GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
  const bool any = children != nullptr;
  g_list_free(children);
  return any;
}

}  // namespace

void report_unreadable_accelerator(const std::string& text) {
  if (text.empty()) return;
  if (auto read = parse_accelerator(text); !read) {
    std::fprintf(stderr, "%s\n", accelerator_ignored_line(text, read.error()).c_str());
  }
}

void set_item_accelerator(GtkWidget* item, const std::string& text, GtkAccelGroup* group) {
  auto accel = gtk_accelerator(text);
  if (!accel) return;
  if (group) {
    // Shown by the item's accel label, which lists the item's accelerators.
    gtk_widget_add_accelerator(item, "activate", group, accel->first, accel->second,
                               GTK_ACCEL_VISIBLE);
  } else if (GtkLabel* label = item_label(item); label && GTK_IS_ACCEL_LABEL(label)) {
    gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), accel->first, accel->second);
  }
}

void set_item_icon(GtkWidget* item, const Image* image, const std::string& icon_name) {
  GtkWidget* icon = nullptr;
  if (image) {
    icon = image_icon(*image, item);
  } else if (!icon_name.empty() &&
             gtk_icon_theme_has_icon(gtk_icon_theme_get_default(), icon_name.c_str())) {
    icon = gtk_image_new_from_icon_name(icon_name.c_str(), GTK_ICON_SIZE_MENU);
  }
  GtkWidget* label = gtk_bin_get_child(GTK_BIN(item));
  if (icon && !label) {
    // gtk_image_new_* hands out a floating reference.
    g_object_ref_sink(icon);
    g_object_unref(icon);
  }
  if (!icon || !label) return;
  // The label moves into a box, after the icon; it keeps the room to the
  // right, where its accelerator is drawn.
  Gobj<GtkWidget> keep = Gobj<GtkWidget>::ref(label);
  gtk_container_remove(GTK_CONTAINER(item), label);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  gtk_box_pack_start(GTK_BOX(box), icon, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), label, TRUE, TRUE, 0);
  gtk_widget_show(icon);
  gtk_widget_show(label);
  gtk_widget_show(box);
  gtk_container_add(GTK_CONTAINER(item), box);
}

void set_item_text(GtkWidget* item, const std::string& text) {
  if (GtkLabel* label = item_label(item)) gtk_label_set_label(label, text.c_str());
}

GtkAccelGroup* bar_accelerators(GtkWidget* bar, GtkWindow* window) {
  auto group = Gobj<GtkAccelGroup>::adopt(gtk_accel_group_new());
  gtk_window_add_accel_group(window, group.get());
  GtkAccelGroup* accels = group.get();
  connect_signal(bar, "destroy",
                 [group = std::move(group), held = Gobj<GtkWindow>::ref(window)](GtkWidget*) {
                   gtk_window_remove_accel_group(held.get(), group.get());
                 })
      .detach();
  return accels;
}

bool show_context_menu(GtkWidget* menu, WindowImpl& w,
                       std::optional<std::pair<double, double>> at) {
  // The web view holds the menu from here on (the menu's floating reference
  // is the attachment's), so that every way it goes frees it.
  gtk_menu_attach_to_widget(GTK_MENU(menu), GTK_WIDGET(w.webview), nullptr);
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w.window));
  GdkRectangle rect{0, 0, 1, 1};
  bool placed = gdk && gtk_widget_get_mapped(GTK_WIDGET(w.window)) && has_items(menu);
  if (placed && at) {
    // `at` is in the page's coordinates: from the web view's top left
    // corner.
    int dx = 0, dy = 0;
    placed = gtk_widget_translate_coordinates(GTK_WIDGET(w.webview), GTK_WIDGET(w.window), 0, 0,
                                              &dx, &dy);
    rect.x = pixel(at->first) + dx;
    rect.y = pixel(at->second) + dy;
  } else if (placed) {
    // A page call is no input event, so GTK has no event to take the
    // pointer's place from: ask the pointer itself where it is.
    GdkDevice* pointer =
        gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(gdk)));
    double x = 0, y = 0;
    placed = pointer != nullptr;
    if (placed) gdk_window_get_device_position_double(gdk, pointer, &x, &y, nullptr);
    rect.x = pixel(x);
    rect.y = pixel(y);
  }
  if (!placed) {
    gtk_widget_destroy(menu);
    return false;
  }
  connect_signal(menu, "deactivate", on_context_menu_closed).detach();
  // A web view that goes (its window closed) takes its open menu along.
  connect_signal(w.webview, "destroy", [menu](GtkWidget*) { gtk_widget_destroy(menu); })
      .watch(menu)
      .detach();
  gtk_menu_popup_at_rect(GTK_MENU(menu), gdk, &rect, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST,
                         nullptr);
  // GTK gives up showing a menu that cannot grab the pointer and keyboard,
  // and then never closes it.
  if (!gtk_widget_get_visible(menu)) {
    gtk_widget_destroy(menu);
    return false;
  }
  return true;
}

}  // namespace fw::groups

#include "picture_surfaces.h"

#include <X11/Xlib.h>
#include <X11/extensions/shape.h>
#include <cairo-xlib.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <gdk/gdkx.h>
#include <gio/gunixfdlist.h>
#include <glib-unix.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

#include "picture_ring.h"

namespace engine::window {
namespace {

using namespace engine::surface;

// One page element's surface: an X child window of the view's window that
// GTK does not know of, painted straight from the shared slots when a
// picture comes. X clips the page's repaints around it and its shape leaves
// the parts the page draws above the video to the page; GTK repaints the
// page as it always does, the video never.
struct painted_surface {
  WebKitWebView* view = nullptr;
  Display* display = nullptr;
  Window window = 0;
  Visual* visual = nullptr;
  gulong viewGone = 0;
  // The X server reads the pictures straight from the shared slots: the
  // ring is attached to it once (MIT-SHM), over a connection of our own.
  xcb_connection_t* x = nullptr;
  xcb_shm_seg_t segment = 0;
  xcb_gcontext_t gc = 0;
  uint8_t completionEvent = 0;
  guint xWatch = 0;
  int depth = 24;
  // Slots the X server may still be reading, and those to free once it is done.
  bool reading[kSlots] = {};
  bool freeWhenRead[kSlots] = {};
  int socket = -1;
  void* ring = nullptr;
  guint watch = 0;
  // Slots this process holds: the picture on screen and the next one.
  int showing = -1, pending = -1;
  int32_t width[kSlots] = {}, height[kSlots] = {};
  cairo_rectangle_int_t box{};  // the element's whole box, from the window's corner
  int surfaceWidth = 0, surfaceHeight = 0;
  bool visible = false;
  bool placed = false;
  message lastPlace{};

  ring_header* header() const { return static_cast<ring_header*>(ring); }

  void release(int slot) {
    if (slot < 0) return;
    if (reading[slot]) freeWhenRead[slot] = true;
    else header()->state[slot].store(slot_free);
  }

  void read_done(int slot) {
    reading[slot] = false;
    if (freeWhenRead[slot]) {
      freeWhenRead[slot] = false;
      header()->state[slot].store(slot_free);
    }
  }

  ~painted_surface();
};

void paint(painted_surface* s) {
  if (!s->visible || s->showing < 0) return;
  const int slot = s->showing;
  if (s->x && s->box.x == 0 && s->box.y == 0 && s->box.width == s->width[slot] && s->box.height == s->height[slot]) {
    const auto w = uint16_t(s->width[slot]), h = uint16_t(s->height[slot]);
    xcb_shm_put_image(s->x, xcb_window_t(s->window), s->gc, w, h, 0, 0, uint16_t(std::min(s->surfaceWidth, int(w))),
                      uint16_t(std::min(s->surfaceHeight, int(h))), 0, 0, uint8_t(s->depth), XCB_IMAGE_FORMAT_Z_PIXMAP,
                      1, s->segment, uint32_t(kHeaderBytes + size_t(slot) * kSlotBytes));
    xcb_flush(s->x);
    s->reading[slot] = true;
    return;
  }
  cairo_surface_t* target =
      cairo_xlib_surface_create(s->display, s->window, s->visual, s->surfaceWidth, s->surfaceHeight);
  cairo_surface_t* picture = cairo_image_surface_create_for_data(slot_pixels(s->ring, slot), CAIRO_FORMAT_RGB24,
                                                                 s->width[slot], s->height[slot], s->width[slot] * 4);
  cairo_t* cr = cairo_create(target);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_translate(cr, s->box.x, s->box.y);
  if (s->box.width != s->width[slot] || s->box.height != s->height[slot])
    cairo_scale(cr, double(s->box.width) / s->width[slot], double(s->box.height) / s->height[slot]);
  cairo_set_source_surface(cr, picture, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_destroy(picture);
  cairo_surface_flush(target);
  cairo_surface_destroy(target);
}

// The next picture goes on screen; the one it replaces is free again.
void show_next(painted_surface* s) {
  if (s->pending < 0 || !s->visible) return;
  s->release(s->showing);
  s->showing = s->pending;
  s->pending = -1;
  paint(s);
  s->header()->shown.fetch_add(1);
}

GdkFilterReturn on_x_event(GdkXEvent* xevent, GdkEvent*, gpointer data) {
  auto* s = static_cast<painted_surface*>(data);
  const XEvent* e = static_cast<XEvent*>(xevent);
  if (e->xany.window != s->window) return GDK_FILTER_CONTINUE;
  if (e->type == Expose && e->xexpose.count == 0) paint(s);
  return GDK_FILTER_REMOVE;  // GTK knows nothing of this window
}

void place(painted_surface* s, const message& m) {
  // Same place, same holes: nothing to do (the page reports on every change
  // of its layout, most of which leave the video where it was).
  if (s->placed && std::memcmp(&s->lastPlace, &m, sizeof m) == 0) return;
  s->placed = true;
  s->lastPlace = m;
  const double zoom = webkit_web_view_get_zoom_level(s->view);
  auto px = [zoom](int32_t v) { return int(std::lround(v * zoom)); };
  const int x = px(m.shows[0]), y = px(m.shows[1]), w = px(m.shows[2]), h = px(m.shows[3]);
  if (w <= 0 || h <= 0) {
    s->visible = false;
    XUnmapWindow(s->display, s->window);
    XFlush(s->display);
    return;
  }
  // The picture fills the whole box; the window covers the part that shows.
  s->box = {px(m.box[0]) - x, px(m.box[1]) - y, px(m.box[2]), px(m.box[3])};
  int left = 0, top = 0;
  gtk_widget_translate_coordinates(GTK_WIDGET(s->view), gtk_widget_get_toplevel(GTK_WIDGET(s->view)), 0, 0, &left,
                                   &top);
  XMoveResizeWindow(s->display, s->window, left + x, top + y, unsigned(w), unsigned(h));
  s->surfaceWidth = w;
  s->surfaceHeight = h;
  // The parts the page draws above the video stay the page's.
  cairo_rectangle_int_t whole{0, 0, w, h};
  cairo_region_t* shape = cairo_region_create_rectangle(&whole);
  for (uint32_t i = 0; i < std::min(m.clip_count, kMaxClips); ++i) {
    cairo_rectangle_int_t covered{px(m.clips[i][0]) - x, px(m.clips[i][1]) - y, px(m.clips[i][2]), px(m.clips[i][3])};
    cairo_region_subtract_rectangle(shape, &covered);
  }
  std::vector<XRectangle> parts(size_t(cairo_region_num_rectangles(shape)));
  for (size_t i = 0; i < parts.size(); ++i) {
    cairo_rectangle_int_t r;
    cairo_region_get_rectangle(shape, int(i), &r);
    parts[i] = {short(r.x), short(r.y), (unsigned short)r.width, (unsigned short)r.height};
  }
  cairo_region_destroy(shape);
  XShapeCombineRectangles(s->display, s->window, ShapeBounding, 0, 0, parts.data(), int(parts.size()), ShapeSet,
                          Unsorted);
  if (!s->visible) {
    s->visible = true;
    XMapRaised(s->display, s->window);
  }
  paint(s);
  XFlush(s->display);
}

void take_picture(painted_surface* s, const message& m) {
  if (m.slot >= kSlots || m.width <= 0 || m.height <= 0 || m.width > kMaxWidth || m.height > kMaxHeight) return;
  if (int(m.slot) == s->showing || int(m.slot) == s->pending) return;
  if (s->header()->state[m.slot].load() != slot_ready) return;
  if (s->pending >= 0) {
    s->release(s->pending);
    s->header()->skipped.fetch_add(1);
  }
  s->pending = int(m.slot);
  s->width[m.slot] = m.width;
  s->height[m.slot] = m.height;
}

void end_surface(painted_surface* s);

gboolean on_x_connection(gint, GIOCondition, gpointer data) {
  auto* s = static_cast<painted_surface*>(data);
  while (xcb_generic_event_t* event = xcb_poll_for_event(s->x)) {
    if ((event->response_type & 0x7f) == s->completionEvent) {
      const uint32_t offset = reinterpret_cast<xcb_shm_completion_event_t*>(event)->offset;
      const uint32_t slot = uint32_t((offset - kHeaderBytes) / kSlotBytes);
      if (slot < kSlots) s->read_done(int(slot));
    }
    free(event);
  }
  return G_SOURCE_CONTINUE;
}

// Our own connection, with the ring attached to the X server. False when
// the server cannot take it (the pictures then go through cairo).
bool attach_ring(painted_surface* s, int memory) {
  s->x = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(s->x)) return false;
  const xcb_query_extension_reply_t* shm = xcb_get_extension_data(s->x, &xcb_shm_id);
  xcb_shm_query_version_reply_t* version = shm && shm->present ?
      xcb_shm_query_version_reply(s->x, xcb_shm_query_version(s->x), nullptr) : nullptr;
  const bool fds = version && (version->major_version > 1 || version->minor_version >= 2);
  free(version);
  if (!fds) return false;
  s->completionEvent = uint8_t(shm->first_event + XCB_SHM_COMPLETION);
  s->segment = xcb_generate_id(s->x);
  // The server takes the descriptor it is sent; ours stays ours.
  xcb_void_cookie_t attached = xcb_shm_attach_fd_checked(s->x, s->segment, dup(memory), 1);
  if (xcb_generic_error_t* error = xcb_request_check(s->x, attached)) {
    free(error);
    return false;
  }
  s->gc = xcb_generate_id(s->x);
  const uint32_t noExposures = 0;
  xcb_create_gc(s->x, s->gc, xcb_window_t(s->window), XCB_GC_GRAPHICS_EXPOSURES, &noExposures);
  xcb_flush(s->x);
  s->xWatch = g_unix_fd_add(xcb_get_file_descriptor(s->x), G_IO_IN, on_x_connection, s);
  return true;
}

gboolean on_socket(gint fd, GIOCondition condition, gpointer data) {
  auto* s = static_cast<painted_surface*>(data);
  message m;
  ssize_t n;
  while ((n = recv(fd, &m, sizeof m, MSG_DONTWAIT)) == ssize_t(sizeof m)) {
    if (m.kind == message::picture) take_picture(s, m);
    else if (m.kind == message::place) place(s, m);
  }
  // Only the newest picture of a burst is painted.
  show_next(s);
  if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) || (condition & (G_IO_HUP | G_IO_ERR))) {
    // The element is gone (or its process): so is its surface.
    s->watch = 0;
    end_surface(s);
    return G_SOURCE_REMOVE;
  }
  return G_SOURCE_CONTINUE;
}

painted_surface::~painted_surface() {
  if (watch) g_source_remove(watch);
  gdk_window_remove_filter(nullptr, on_x_event, this);
  if (xWatch) g_source_remove(xWatch);
  if (x) {
    if (gc) xcb_free_gc(x, gc);
    if (segment) xcb_shm_detach(x, segment);
    xcb_disconnect(x);
  }
  if (viewGone) g_signal_handler_disconnect(view, viewGone);
  if (window) {
    // The view's window may have taken it with it already.
    GdkDisplay* gdk = gdk_x11_lookup_xdisplay(display);
    gdk_x11_display_error_trap_push(gdk);
    XDestroyWindow(display, window);
    XFlush(display);
    gdk_x11_display_error_trap_pop_ignored(gdk);
  }
  release(showing);
  release(pending);
  if (ring) munmap(ring, kRingBytes);
  if (socket >= 0) close(socket);
}

void end_surface(painted_surface* s) { delete s; }

}  // namespace

bool accept_picture_surface(WebKitWebView* view, WebKitUserMessage* message) {
  if (std::strcmp(webkit_user_message_get_name(message), "picture-surface") != 0) return false;
  GUnixFDList* list = webkit_user_message_get_fd_list(message);
  GdkWindow* parent = gtk_widget_get_window(GTK_WIDGET(view));
  if (!list || g_unix_fd_list_get_length(list) != 2 || !parent || !GDK_IS_X11_WINDOW(parent)) return true;
  int memory = g_unix_fd_list_get(list, 0, nullptr);
  int socket = g_unix_fd_list_get(list, 1, nullptr);
  struct stat st{};
  void* ring = MAP_FAILED;
  if (memory >= 0 && fstat(memory, &st) == 0 && size_t(st.st_size) >= kRingBytes)
    ring = mmap(nullptr, kRingBytes, PROT_READ | PROT_WRITE, MAP_SHARED, memory, 0);
  if (ring == MAP_FAILED || socket < 0) {
    if (memory >= 0) close(memory);
    if (ring != MAP_FAILED) munmap(ring, kRingBytes);
    if (socket >= 0) close(socket);
    return true;
  }
  auto* s = new painted_surface();
  s->view = view;
  s->ring = ring;
  s->socket = socket;
  s->display = gdk_x11_display_get_xdisplay(gdk_window_get_display(parent));
  // Opaque pictures: the screen's own depth, so X copies them unconverted.
  const int screen = DefaultScreen(s->display);
  s->visual = DefaultVisual(s->display, screen);
  XSetWindowAttributes attributes{};
  attributes.background_pixmap = None;  // nothing painted over a picture first
  attributes.border_pixel = 0;
  attributes.colormap = DefaultColormap(s->display, screen);
  attributes.event_mask = ExposureMask;
  GdkWindow* top = gtk_widget_get_window(gtk_widget_get_toplevel(GTK_WIDGET(view)));
  s->window = XCreateWindow(s->display, gdk_x11_window_get_xid(top), 0, 0, 1, 1, 0, DefaultDepth(s->display, screen),
                            InputOutput, s->visual, CWBackPixmap | CWBorderPixel | CWColormap | CWEventMask,
                            &attributes);
  // Clicks and wheel turns go to the page beneath.
  XShapeCombineRectangles(s->display, s->window, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
  XFlush(s->display);  // the window exists before the other connection draws in it
  s->depth = DefaultDepth(s->display, screen);
  if (!attach_ring(s, memory)) {
    if (s->x) xcb_disconnect(s->x);
    s->x = nullptr;
    s->segment = 0;
  }
  close(memory);
  gdk_window_add_filter(nullptr, on_x_event, s);
  s->viewGone = g_signal_connect_swapped(view, "destroy", G_CALLBACK(+[](painted_surface* gone) {
    gone->viewGone = 0;
    end_surface(gone);
  }), s);
  s->watch = g_unix_fd_add(socket, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), on_socket, s);
  return true;
}

}  // namespace engine::window

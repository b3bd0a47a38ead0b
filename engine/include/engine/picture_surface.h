// Pictures drawn by the window process over a box of the page (web
// process side). The page's script element decodes; its pictures go into
// memory shared with the window process, which paints them natively in a
// child surface placed over the element's box, so no picture passes through
// the page's own (software) repaint.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace engine {

struct surface_box {
  int32_t x = 0, y = 0, width = 0, height = 0;  // CSS pixels in the view
};

class picture_surface {
 public:
  // Script thread. Null when there is no page view to draw in or the shared
  // memory cannot be made.
  static std::unique_ptr<picture_surface> open();
  // Closing takes the surface off the window at once.
  ~picture_surface();
  picture_surface(const picture_surface&) = delete;
  picture_surface& operator=(const picture_surface&) = delete;

  // One thread at a time: the picture to show next, of B, G, R, X rows
  // packed, written by fill into the shared memory. False when it was not
  // handed over (too large, or the window process still holds every slot:
  // counted skipped).
  bool put(int32_t width, int32_t height, const std::function<void(uint8_t* pixels)>& fill);
  // The element's box as last placed (any thread): the size to put
  // pictures at.
  surface_box box() const;
  // Where the element is, the part of it that shows (empty: none, the
  // surface hides), and the parts of that the page draws above it (popups),
  // which the surface leaves to the page.
  void place(const surface_box& box, const surface_box& shows, const std::vector<surface_box>& covered);

  uint64_t shown() const;
  uint64_t skipped() const;

 private:
  picture_surface(int memory, int socket, void* ring);
  bool send(const void* message, size_t size);

  int memory_;
  int socket_;
  void* ring_;
  uint32_t next_ = 0;
  std::atomic<int32_t> boxWidth_{0}, boxHeight_{0};
};

}  // namespace engine

/*
 * Creates a shared memory ring and a packet socket pair, hands the memory and one socket end to
 * the window process through send_to_view, then writes pictures into ring slots and announces each
 * one with a fixed-size message. Each slot's state is an atomic in the shared ring_header: put
 * moves a slot from free to writing to ready, and the window process stores free again once it no
 * longer shows it. place tells the window process where the element lies. The shown and skipped
 * counters also live in that header, so both processes add to them.
 */
#include "engine/picture_surface.h"

#include <fcntl.h>
#include <gio/gunixfdlist.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "picture_ring.h"
#include "web_pages.h"

namespace engine {

using namespace surface;

std::unique_ptr<picture_surface> picture_surface::open() {
  int memory = memfd_create("quillmar-pictures", MFD_CLOEXEC);
  if (memory < 0) return nullptr;
  int pair[2];
  void* ring = MAP_FAILED;
  // ftruncate sizes the memory before it is mapped; if it fails, ring stays MAP_FAILED and the
  // cleanup below runs.
  if (ftruncate(memory, kRingBytes) == 0) ring = mmap(nullptr, kRingBytes, PROT_READ | PROT_WRITE, MAP_SHARED, memory, 0);
  if (ring == MAP_FAILED || socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
    if (ring != MAP_FAILED) munmap(ring, kRingBytes);
    close(memory);
    return nullptr;
  }
  // The window process's end goes with the message; ours stays.
  GUnixFDList* fds = g_unix_fd_list_new();
  g_unix_fd_list_append(fds, memory, nullptr);
  g_unix_fd_list_append(fds, pair[1], nullptr);
  // g_unix_fd_list_append duplicates the descriptor, so our copy of the window's end can be closed
  // here.
  close(pair[1]);
  const bool sent = send_to_view("picture-surface", fds);
  g_object_unref(fds);
  if (!sent) {
    munmap(ring, kRingBytes);
    close(memory);
    close(pair[0]);
    return nullptr;
  }
  // The object now owns the memory, our socket end and the mapping; the destructor releases all
  // three.
  return std::unique_ptr<picture_surface>(new picture_surface(memory, pair[0], ring));
}

picture_surface::picture_surface(int memory, int socket, void* ring) : memory_(memory), socket_(socket), ring_(ring) {}

picture_surface::~picture_surface() {
  close(socket_);  // the window process takes the surface away on the hang-up
  munmap(ring_, kRingBytes);
  close(memory_);
}

bool picture_surface::send(const void* message, size_t size) {
  // MSG_NOSIGNAL avoids SIGPIPE once the window side has hung up, and MSG_DONTWAIT fails on a full
  // socket instead of blocking; anything short of the whole message counts as failure.
  return ::send(socket_, message, size, MSG_NOSIGNAL | MSG_DONTWAIT) == ssize_t(size);
}

bool picture_surface::put(int32_t width, int32_t height, const std::function<void(uint8_t* pixels)>& fill) {
  auto* header = static_cast<ring_header*>(ring_);
  // Bad sizes are counted as skipped before any slot is claimed.
  if (width <= 0 || height <= 0 || width > kMaxWidth || height > kMaxHeight) {
    header->skipped.fetch_add(1);
    return false;
  }
  // A free slot, looked for after the last one written so slots go round.
  for (uint32_t i = 0; i < kSlots; ++i) {
    // If the last write used slot 2, the search starts at 3; next_ may equal kSlots after the last
    // slot, and the modulo wraps it to 0.
    const uint32_t slot = (next_ + i) % kSlots;
    uint32_t expected = slot_free;
    // Only a free slot can be claimed; slots the window process still holds are passed over.
    if (!header->state[slot].compare_exchange_strong(expected, slot_writing)) continue;
    fill(slot_pixels(ring_, slot));
    // Ready is stored only after fill, and take_picture ignores a slot that is not ready, so it
    // never reads half-written pixels.
    header->state[slot].store(slot_ready);
    next_ = slot + 1;
    message m{};
    m.kind = message::picture;
    m.slot = slot;
    m.width = width;
    m.height = height;
    if (send(&m, sizeof m)) return true;
    // An unannounced slot would never be freed by the reader, so it is freed here; no other slot
    // is tried.
    header->state[slot].store(slot_free);
    break;
  }
  // Reached when every slot was busy or the message could not be sent.
  header->skipped.fetch_add(1);
  return false;
}

// The send result is ignored, so a lost placement is not retried here.
void picture_surface::place(const surface_box& box, const surface_box& shows, const std::vector<surface_box>& covered) {
  boxWidth_ = box.width;
  boxHeight_ = box.height;
  message m{};
  m.kind = message::place;
  const int32_t whole[4] = {box.x, box.y, box.width, box.height};
  const int32_t part[4] = {shows.x, shows.y, shows.width, shows.height};
  std::memcpy(m.box, whole, sizeof whole);
  std::memcpy(m.shows, part, sizeof part);
  m.clip_count = uint32_t(std::min<size_t>(covered.size(), kMaxClips));
  for (uint32_t i = 0; i < m.clip_count; ++i) {
    m.clips[i][0] = covered[i].x;
    m.clips[i][1] = covered[i].y;
    m.clips[i][2] = covered[i].width;
    m.clips[i][3] = covered[i].height;
  }
  send(&m, sizeof m);
}

// Only width and height are kept; x and y keep their defaults.
surface_box picture_surface::box() const {
  surface_box b;
  b.width = boxWidth_;
  b.height = boxHeight_;
  return b;
}

// Both counters include increments made by the window process.
uint64_t picture_surface::shown() const { return static_cast<ring_header*>(ring_)->shown.load(); }
uint64_t picture_surface::skipped() const { return static_cast<ring_header*>(ring_)->skipped.load(); }

}  // namespace engine

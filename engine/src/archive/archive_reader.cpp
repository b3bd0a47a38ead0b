/*
 * Reads an archive held in caller-owned memory: a magic, a count and table of 8-byte name nodes, a
 * count and table of 12-byte item records, then the bodies, all little-endian. open() checks only
 * that both tables fit and keeps a pointer into the buffer, so the buffer must outlive the
 * archive. get() folds the path, walks the name tree to an item number, then copies or LZF-unpacks
 * that item's body.
 */
#include <lzf.h>

#include <cstring>

#include "archive_names.h"
#include "engine/archive.h"

namespace engine {

namespace {

constexpr uint8_t kMagic[4] = {'S', 'A', 'r', 0};
constexpr size_t kNodeSize = 8;
constexpr size_t kItemSize = 12;
constexpr uint16_t kNone = 0xFFFF;
// LZF's densest form, a 3-byte back reference, unpacks to 264 bytes, so no
// body can unpack to more than 88 times its stored size.
constexpr size_t kMaxLzfRatio = 88;

}  // namespace

uint16_t archive::u16_at(size_t offset) const {
  return static_cast<uint16_t>(data_[offset] | (data_[offset + 1] << 8));
}

uint32_t archive::u32_at(size_t offset) const {
  return static_cast<uint32_t>(data_[offset]) | (static_cast<uint32_t>(data_[offset + 1]) << 8) |
         (static_cast<uint32_t>(data_[offset + 2]) << 16) | (static_cast<uint32_t>(data_[offset + 3]) << 24);
}

bool archive::open(const uint8_t* data, size_t size) {
  close();
  // Twelve bytes is the smallest header: magic, node count and item count with no nodes.
  if (data == nullptr || size < 12 || std::memcmp(data, kMagic, sizeof kMagic) != 0) return false;
  data_ = data;
  size_ = size;
  const uint32_t nodes = u32_at(4);
  const size_t count_at = 8 + static_cast<size_t>(nodes) * kNodeSize;
  if (count_at + 4 > size) {
    close();
    return false;
  }
  const uint32_t items = u32_at(count_at);
  // Divides rather than multiplies, so a huge item count cannot overflow.
  if ((size - count_at - 4) / kItemSize < items) {
    close();
    return false;
  }
  node_count_ = nodes;
  item_count_ = items;
  items_offset_ = count_at + 4;
  return true;
}

void archive::close() {
  data_ = nullptr;
  size_ = 0;
  node_count_ = 0;
  item_count_ = 0;
  items_offset_ = 0;
}

std::optional<uint32_t> archive::find_item(const std::u16string& name) const {
  if (node_count_ == 0) return std::nullopt;
  uint32_t node = 0;
  size_t pos = 0;
  // Every step of a search visits a different node, so a longer walk can
  // only come from a damaged tree.
  for (uint32_t steps = 0; steps <= node_count_; ++steps) {
    if (node == kNone || node >= node_count_) return std::nullopt;
    const size_t at = 8 + static_cast<size_t>(node) * kNodeSize;
    const char16_t stored = u16_at(at);
    // Past the end of the name the search looks for the 0 that terminates stored names; at that
    // node the equal field holds the 1-based item number instead of a child.
    const char16_t wanted = pos < name.size() ? name[pos] : 0;
    if (wanted < stored) {
      node = u16_at(at + 2);
    } else if (wanted > stored) {
      node = u16_at(at + 6);
    } else if (wanted == 0) {
      const uint16_t item = u16_at(at + 4);
      if (item == 0 || item == kNone || item > item_count_) return std::nullopt;
      return item - 1u;
    } else {
      ++pos;
      node = u16_at(at + 4);
    }
  }
  return std::nullopt;
}

std::optional<std::vector<uint8_t>> archive::get(const std::string& path) const {
  // A 0 inside the path would be read as the terminator and match a shorter stored name.
  if (!is_open() || path.find('\0') != std::string::npos) return std::nullopt;
  const auto index = find_item(archive_names::folded_utf16(path));
  if (!index) return std::nullopt;
  const size_t at = items_offset_ + static_cast<size_t>(*index) * kItemSize;
  const size_t offset = u32_at(at);
  const size_t stored = u32_at(at + 4);
  const size_t unpacked = u32_at(at + 8);
  if (offset > size_ || stored > size_ - offset) return std::nullopt;
  const uint8_t* body = data_ + offset;
  // An unpacked size of 0 marks a body stored as is.
  if (unpacked == 0) return std::vector<uint8_t>(body, body + stored);
  // The declared size is checked before anything of that size is allocated.
  if (unpacked > archive_max_unpacked_size || unpacked / kMaxLzfRatio > stored) return std::nullopt;
  std::vector<uint8_t> out(unpacked);
  // A body that does not unpack to exactly the declared size is refused.
  if (lzf_decompress(body, static_cast<unsigned>(stored), out.data(), static_cast<unsigned>(unpacked)) != unpacked)
    return std::nullopt;
  return out;
}

}  // namespace engine

// The packed UI archive: pages, styles and scripts built into a program.
//
// Layout (little-endian): "SAr\0"; u32 node count; nodes of four u16
// (character, lower, equal, higher; 0xFFFF = none) forming a ternary search
// tree over the UTF-16 item names, where character 0 ends a name and its
// equal index is the 1-based item number; u32 item count; per item three u32
// (offset from the archive start, stored size, unpacked size, 0 = stored as
// is); the item bodies, LZF-compressed. Names are stored in lower case and
// looked up ignoring case.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace engine {

// The largest item that is stored compressed; larger ones are stored as is.
// No page, script or picture comes near it, so a larger declared unpacked
// size can only come from a damaged archive and is refused unread.
constexpr size_t archive_max_unpacked_size = size_t{64} << 20;

class archive {
 public:
  // Reads the archive in place: the bytes must outlive the archive (the
  // built-in archive lives in the executable's read-only data).
  bool open(const uint8_t* data, size_t size);
  void close();
  bool is_open() const { return data_ != nullptr; }
  size_t item_count() const { return item_count_; }

  // The unpacked bytes of the item at path (UTF-8, "/" separators, any
  // letter case), or nothing when there is no such item or its sizes do not
  // fit the archive.
  std::optional<std::vector<uint8_t>> get(const std::string& path) const;

 private:
  std::optional<uint32_t> find_item(const std::u16string& name) const;
  uint16_t u16_at(size_t offset) const;
  uint32_t u32_at(size_t offset) const;

  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  uint32_t node_count_ = 0;
  uint32_t item_count_ = 0;
  size_t items_offset_ = 0;  // start of the item table
};

// One file to pack: its path relative to the packed folder ("/" separators)
// and its bytes.
struct archive_entry {
  std::string path;
  std::vector<uint8_t> bytes;
};

// Packs entries into the archive format. Throws std::runtime_error when two
// paths differ only in letter case or the tree outgrows 16-bit indices.
std::vector<uint8_t> pack_archive(std::vector<archive_entry> entries);

}  // namespace engine

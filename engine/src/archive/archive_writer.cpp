/*
 * Packs named byte bodies into the archive format that the reader walks. Names are folded, sorted
 * and checked for duplicates; a ternary search tree over them is built by inserting middle names
 * first, and its nodes, the item table and the bodies are then written in that order,
 * little-endian. Each body is LZF-compressed only when that makes it smaller, and its record's
 * unpacked size is 0 when it is stored as is.
 */
#include <lzf.h>

#include <algorithm>
#include <stdexcept>

#include "archive_names.h"
#include "engine/archive.h"

namespace engine {

namespace {

constexpr uint16_t kNone = 0xFFFF;

struct node {
  char16_t ch;
  uint16_t lower = kNone, equal = kNone, higher = kNone;
};

class tree_builder {
 public:
  // Adds a name (without its terminating 0) for the 1-based item number.
  void insert(const std::u16string& name, uint16_t item) {
    // The first name seeds the root with its first unit; an empty name makes the root its own
    // terminator carrying the item.
    if (nodes_.empty()) add_node(name.empty() ? 0 : name[0], name.empty() ? item : kNone);
    size_t n = 0;
    size_t pos = 0;
    for (;;) {
      const char16_t c = pos < name.size() ? name[pos] : 0;
      uint16_t node::*branch;
      if (c < nodes_[n].ch) {
        branch = &node::lower;
      } else if (c > nodes_[n].ch) {
        branch = &node::higher;
      } else if (c == 0) {
        return;  // names are unique: checked by the caller
      } else {
        branch = &node::equal;
        ++pos;
      }
      // A new node takes the unit still wanted at this branch: the next one after an equal step,
      // the same one after a lower or higher step. A node for the terminating 0 carries the item
      // in its equal field.
      if (nodes_[n].*branch == kNone) {
        const char16_t next = pos < name.size() ? name[pos] : 0;
        const uint16_t created = add_node(next, next == 0 ? item : kNone);
        // Indices, not references, are used because add_node may reallocate nodes_.
        nodes_[n].*branch = created;
      }
      n = nodes_[n].*branch;
    }
  }

  const std::vector<node>& nodes() const { return nodes_; }

 private:
  uint16_t add_node(char16_t ch, uint16_t equal) {
    // Node indices must stay below kNone, the empty-branch mark.
    if (nodes_.size() >= kNone) throw std::runtime_error("archive: too many name nodes");
    nodes_.push_back(node{ch, kNone, equal, kNone});
    return static_cast<uint16_t>(nodes_.size() - 1);
  }

  std::vector<node> nodes_;
};

// Inserting the middle name of each sorted range first keeps the tree flat.
void insert_balanced(tree_builder& tree, const std::vector<std::u16string>& names, size_t first, size_t last) {
  if (first >= last) return;
  const size_t mid = first + (last - first) / 2;
  // Item numbers are sorted positions plus one, matching the order of the item table written
  // later.
  tree.insert(names[mid], static_cast<uint16_t>(mid + 1));
  insert_balanced(tree, names, first, mid);
  insert_balanced(tree, names, mid + 1, last);
}

void put_u16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

void put_u32(std::vector<uint8_t>& out, size_t v) {
  if (v > 0xFFFFFFFFu) throw std::runtime_error("archive: larger than 4 GiB");
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

// Compressed body, or nothing when compression does not make it smaller.
std::optional<std::vector<uint8_t>> compress(const std::vector<uint8_t>& bytes) {
  if (bytes.size() < 16 || bytes.size() > archive_max_unpacked_size) return std::nullopt;
  // One byte smaller than the input, so lzf_compress answers 0 when it cannot save at least a
  // byte.
  std::vector<uint8_t> out(bytes.size() - 1);
  const unsigned n = lzf_compress(bytes.data(), static_cast<unsigned>(bytes.size()), out.data(),
                                  static_cast<unsigned>(out.size()));
  if (n == 0) return std::nullopt;
  out.resize(n);
  return out;
}

}  // namespace

std::vector<uint8_t> pack_archive(std::vector<archive_entry> entries) {
  std::vector<std::pair<std::u16string, const archive_entry*>> named;
  named.reserve(entries.size());
  for (const auto& e : entries) named.emplace_back(archive_names::folded_utf16(e.path), &e);
  std::sort(named.begin(), named.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (size_t i = 1; i < named.size(); ++i)
    if (named[i].first == named[i - 1].first)
      throw std::runtime_error("archive: two items named \"" + named[i].second->path + "\" ignoring case");
  // With n items the largest item number is n, which must stay below kNone.
  if (named.size() >= kNone) throw std::runtime_error("archive: too many items");

  std::vector<std::u16string> names;
  for (const auto& n : named) names.push_back(n.first);
  tree_builder tree;
  insert_balanced(tree, names, 0, names.size());

  std::vector<uint8_t> out{'S', 'A', 'r', 0};
  put_u32(out, tree.nodes().size());
  for (const node& n : tree.nodes()) {
    put_u16(out, n.ch);
    put_u16(out, n.lower);
    put_u16(out, n.equal);
    put_u16(out, n.higher);
  }
  put_u32(out, named.size());

  std::vector<std::vector<uint8_t>> bodies;
  std::vector<size_t> unpacked;
  for (const auto& n : named) {
    auto packed = compress(n.second->bytes);
    unpacked.push_back(packed ? n.second->bytes.size() : 0);
    bodies.push_back(packed ? std::move(*packed) : n.second->bytes);
  }
  // Bodies start right after the 12-byte records; e.g. 2 items behind a 40-byte head start at 64.
  size_t offset = out.size() + named.size() * 12;
  for (size_t i = 0; i < bodies.size(); ++i) {
    put_u32(out, offset);
    put_u32(out, bodies[i].size());
    put_u32(out, unpacked[i]);
    offset += bodies[i].size();
  }
  for (const auto& b : bodies) out.insert(out.end(), b.begin(), b.end());
  return out;
}

}  // namespace engine

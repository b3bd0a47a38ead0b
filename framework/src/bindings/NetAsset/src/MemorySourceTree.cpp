/*
 * Serves in-memory .proto texts to the protobuf importer, and hands any other name to a
 * DiskSourceTree rooted at the working directory.
 */
#include "MemorySourceTree.h"

#include <google/protobuf/io/zero_copy_stream_impl_lite.h>

MemorySourceTree::MemorySourceTree() { disk_.MapPath("", "./"); }

void MemorySourceTree::add(const std::string& name, const std::string& text) { texts_.emplace(name, text); }

google::protobuf::io::ZeroCopyInputStream* MemorySourceTree::Open(const std::string& filename) {
  auto it = texts_.find(filename);
  if (it != texts_.end())
    return new google::protobuf::io::ArrayInputStream(it->second.data(), int(it->second.size()));
  return disk_.Open(filename);
}

// Only disk errors are reported; an in-memory name does not fail to open.
std::string MemorySourceTree::GetLastErrorMessage() { return disk_.GetLastErrorMessage(); }

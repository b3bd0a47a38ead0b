/*
 * Keeps its own copy of the body's bytes in a string and hands out a view of them.
 */
#include "BinaryHttpBody.h"

namespace System::Net::Http {

void BinaryHttpBody::setData(const void* data, size_t size) {
  // A size of 0 reads nothing through data, which may then be null.
  data_.assign(size == 0 ? "" : static_cast<const char*>(data), size);
}

bool BinaryHttpBody::getBuffer(const char** data, size_t* size) const {
  // Both out-pointers are required; the view stays valid until the next setData.
  if (!data || !size) return false;
  *data = data_.data();
  *size = data_.size();
  return true;
}

}  // namespace System::Net::Http

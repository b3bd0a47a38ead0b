// A body of bytes (serialised messages, script bytes).
#pragma once

#include "IHttpBody.h"

namespace System::Net::Http {

class BinaryHttpBody : public System::Net::IHttpBody {
 public:
  // Replaces the bytes with a copy of these.
  void setData(const void* data, size_t size);

  int kind() const override { return Binary; }
  bool getBuffer(const char** data, size_t* size) const override;
  std::string toString() const override { return data_; }

 private:
  std::string data_;
};

}  // namespace System::Net::Http

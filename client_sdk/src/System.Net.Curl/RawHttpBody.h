// A text body (JSON, plain text).
#pragma once

#include "IHttpBody.h"

namespace System::Net::Http {

// Text bodies report Raw and never a buffer, so their content is reached only through toString,
// which returns a copy.
class RawHttpBody : public System::Net::IHttpBody {
 public:
  void setText(std::string text) { text_ = std::move(text); }

  int kind() const override { return Raw; }
  bool getBuffer(const char**, size_t*) const override { return false; }
  std::string toString() const override { return text_; }

 private:
  std::string text_;
};

}  // namespace System::Net::Http

// A request body handed to the HTTP client, which destroys it once its
// contents went to the transfer.
#pragma once

#include <cstddef>
#include <string>

namespace System::Net {

class IHttpBody {
 public:
  enum Kind { Binary = 0, Form = 1, Raw = 2 };

  virtual ~IHttpBody() = default;
  virtual int kind() const = 0;
  // Binary bodies hand out their bytes; the others answer false and leave
  // the outputs alone.
  virtual bool getBuffer(const char** data, size_t* size) const = 0;
  // Binary bytes as text, the raw text, "" for a form.
  virtual std::string toString() const = 0;
};

}  // namespace System::Net

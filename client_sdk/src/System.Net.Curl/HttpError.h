// The failure of an HTTP transfer: the transfer library's result code and
// text (0 and "" for a completed transfer), or -1 for a request refused
// before anything was sent.
#pragma once

#include "System.Runtime/IError.h"

namespace System::Net::Http {

class HttpError : public System::Runtime::IError {
 public:
  HttpError(int32_t code, std::string message) : IError(code, std::move(message)) {}
};

}  // namespace System::Net::Http

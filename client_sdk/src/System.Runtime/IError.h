// The result of fallible client-library operations: code 0 is success, -1
// the general failure, other codes belong to the operation that set them.
#pragma once

#include <cstdint>
#include <string>

namespace System {
namespace Runtime {

class IError {
 public:
  IError(int32_t code, std::string message);
  IError(const IError&) = default;
  IError(IError&&) = default;
  IError& operator=(const IError&) = default;
  IError& operator=(IError&&) = default;
  // Virtual so that derived errors (the HTTP error) are destroyed whole.
  virtual ~IError();

  // Copies of the shared prototypes: 0 "Success" and -1 "Failure".
  static IError Success();
  static IError Failure();

  int32_t code;
  std::string message;
};

}  // namespace Runtime
}  // namespace System

#pragma once

#include <cstdint>
#include <string>

namespace System {
namespace Runtime {

// Outcome of a fallible client-library operation: code 0 is success,
// -1 the general failure, other codes belong to the operation.
class IError {
 public:
  IError(int32_t code, std::string message) : code(code), message(std::move(message)) {}
  virtual ~IError() = default;
  IError(const IError&) = default;
  IError& operator=(const IError&) = default;
  IError(IError&&) = default;
  IError& operator=(IError&&) = default;

  static IError Success() {
    static const IError prototype(0, "Success");
    return prototype;
  }
  static IError Failure() {
    static const IError prototype(-1, "Failure");
    return prototype;
  }

  int32_t code;
  std::string message;
};

}  // namespace Runtime
}  // namespace System

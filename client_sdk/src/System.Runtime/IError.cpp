/*
 * Success and Failure return copies of function-local static prototypes, which are built once on
 * the first call, so callers may change their copy.
 */
#include "IError.h"

#include <utility>

namespace System {
namespace Runtime {

IError::IError(int32_t code, std::string message) : code(code), message(std::move(message)) {}

IError::~IError() = default;

IError IError::Success() {
  static const IError prototype(0, "Success");
  return prototype;
}

IError IError::Failure() {
  static const IError prototype(-1, "Failure");
  return prototype;
}

}  // namespace Runtime
}  // namespace System

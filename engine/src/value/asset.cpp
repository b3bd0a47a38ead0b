/*
 * Invokes a method definition on a native object, refusing surplus arguments and padding missing
 * ones, then reports whether the call ran.
 */
#include "engine/asset.h"

#include <vector>

namespace engine::om {

bool call_method(iasset* self, const method_def& m, const value* argv, size_t argc, value& result) {
  if (argc > size_t(m.argc)) return false;
  std::vector<value> args(argv, argv + argc);
  args.resize(size_t(m.argc));  // missing trailing arguments are undefined
  result = m.invoke(self, args.data());
  return true;
}

}  // namespace engine::om

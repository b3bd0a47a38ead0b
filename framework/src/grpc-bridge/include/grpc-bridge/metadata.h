// Call headers as gRPC metadata. gRPC 1.51 aborts the whole process on a
// header key it finds illegal (an upper-case letter is enough), so every
// key and value is checked before it reaches the library.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace grpc {
class ClientContext;
}

// In the order the script object lists them (its keys are already unique).
using HeaderMap = std::vector<std::pair<std::string, std::string>>;

// HTTP/2 header names are case-insensitive and sent in lower case: a key
// is lower-cased; one that is still illegal (empty, a character outside
// [0-9a-z_.-], a leading ':') throws std::invalid_argument, as does a value
// outside printable ASCII (keys ending in "-bin" take any bytes).
void addCallMetadata(grpc::ClientContext& context, const HeaderMap& headers);

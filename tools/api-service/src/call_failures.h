// Calls that fail on purpose, so tests see how the client takes a service
// in trouble: the data file's "CallFails" maps a method of appApi.Engine
// ("ChangeLocker") to how many of its first calls fail, with 13 INTERNAL
// ({"ChangeLocker": 2}) or a status of its own ({"ChangeLocker": {"count":
// 2, "status": 14}}); the calls after those are answered as usual.
#pragma once

#include <nlohmann/json.hpp>

#include "method_table.h"

namespace api_service {

// Wraps the methods named in `data`; call it once every method is added.
// Throws on a name the table does not answer, a count that is no whole
// number of at least 0, or a status that is no failing gRPC status.
void add_call_failures(MethodTable& table, const nlohmann::json& data);

}  // namespace api_service

// The appApi.test.Test methods that tests drive: delays, chosen statuses,
// undecodable replies and streams.
#pragma once

#include "method_table.h"

namespace api_service {

void add_test_methods(MethodTable& table);

}  // namespace api_service

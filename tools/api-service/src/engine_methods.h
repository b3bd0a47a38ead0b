// The appApi.Engine methods, answered from the sample data file.
#pragma once

#include <nlohmann/json.hpp>

#include "method_table.h"

namespace api_service {

// self_address: "127.0.0.1:port" of this service; the online configuration
// names it as "BASE_API" wherever the data says "${SELF}".
void add_engine_methods(MethodTable& table, const nlohmann::json& data, const std::string& self_address);

}  // namespace api_service

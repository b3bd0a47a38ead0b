// The appApi.Engine methods, answered from the sample data file.
#pragma once

#include <nlohmann/json.hpp>

#include "method_table.h"

namespace api_service {

struct Addresses {
  std::string self;     // "127.0.0.1:port" of this service: "${SELF}" in the data
  std::string content;  // the content service's base URL: "${CONTENT}"; empty: none
};

// text with "${SELF}" and "${CONTENT}" replaced by the addresses.
std::string with_addresses(std::string text, const Addresses& addresses);

// The online configuration names the addresses wherever the data says so.
void add_engine_methods(MethodTable& table, const nlohmann::json& data, const Addresses& addresses);

}  // namespace api_service

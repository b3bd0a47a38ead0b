// The account methods of appApi.Engine (Login, GetStageList, SetUserStage)
// over the sample accounts of the data file.
#pragma once

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "method_table.h"

namespace api_service {

// Answers the account name of a call's "token" header ("" when the token is
// unknown), so other methods can keep state per account.
using AccountOfCall = std::function<std::string(const RequestHeaders&)>;

AccountOfCall add_login_methods(MethodTable& table, const nlohmann::json& data);

}  // namespace api_service

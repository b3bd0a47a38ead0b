// The account methods of appApi.Engine (Login, GetStageList, SetUserStage)
// over the sample accounts of the data file.
#pragma once

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include <memory>

#include "accounts.h"
#include "method_table.h"

namespace api_service {

// Answers the accounts, which the personal-settings methods share.
std::shared_ptr<Accounts> add_login_methods(MethodTable& table, const nlohmann::json& data);

}  // namespace api_service

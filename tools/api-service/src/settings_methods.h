// The personal-settings methods of appApi.Engine (profile, avatar upload,
// password and phone changes).
#pragma once

#include <memory>

#include <nlohmann/json.hpp>

#include "accounts.h"
#include "engine_methods.h"
#include "method_table.h"

namespace api_service {

// Uploaded avatars are written to the folder named by the environment
// variable API_SERVICE_UPLOAD_DIR (kept in memory only without it) and
// answered as the online configuration's SHARE_HOST + "/files/avatar/" +
// name, which a content service serving that folder's parent hands back
// (SHARE_HOST may name the addresses, as the online configuration does).
void add_settings_methods(MethodTable& table, const nlohmann::json& data, std::shared_ptr<Accounts> accounts,
                          const Addresses& addresses);

}  // namespace api_service

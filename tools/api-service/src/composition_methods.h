// The Chinese course centre's methods of appApi.Engine: the pupil's best
// composition score with its rank (GetMaxScoreRank) and the number of
// notes kept (CompStatistics), from the package list file's "composition"
// entry ({"score", "rank", "collected"}; missing: zeros).
#pragma once

#include <string>

#include "login_methods.h"
#include "method_table.h"

namespace api_service {

void add_composition_methods(MethodTable& table, const std::string& courses_file, AccountOfCall account_of);

}  // namespace api_service

// The Chinese course centre's summary method of appApi.Engine: the pupil's
// best composition score with its rank (GetMaxScoreRank), from the package
// list file's "composition" entry ({"score", "rank"}; missing: zeros). The
// note count (CompStatistics) is answered with the notes themselves.
#pragma once

#include <string>

#include "login_methods.h"
#include "method_table.h"

namespace api_service {

void add_composition_methods(MethodTable& table, const std::string& courses_file, AccountOfCall account_of);

}  // namespace api_service

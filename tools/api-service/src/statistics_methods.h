// StatisticsCenter of appApi.Engine: the period figures (total, today,
// week, month) of one subject, as the analysis pages ask them per subject
// and the statistics page for all subjects together.
#pragma once

#include <memory>

#include <nlohmann/json.hpp>

#include "accounts.h"
#include "method_table.h"

namespace api_service {

// Project 0 answers the data's "StatisticsCenter" (every subject); another
// project its own entry of "StatisticsCenterBySubject" (keyed by the
// project id as text), and a subject with no entry answers zeros rather
// than another subject's figures.
void add_statistics_methods(MethodTable& table, const nlohmann::json& data, std::shared_ptr<Accounts> accounts);

}  // namespace api_service

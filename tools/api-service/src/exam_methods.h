// The test results of appApi.Engine (GetExamList, GetExamDetail) over the
// stored results of the data file ("Exams").
#pragma once

#include <nlohmann/json.hpp>

#include "method_table.h"

namespace api_service {

// `pool`/`factory` hold "mqComsumerV1.LearnExam" when the learning-record
// definitions were loaded; without them GetExamDetail ends with 12.
void add_exam_methods(MethodTable& table, const nlohmann::json& data, const google::protobuf::DescriptorPool& pool,
                      google::protobuf::MessageFactory& factory);

}  // namespace api_service

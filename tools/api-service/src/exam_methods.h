// The test results of appApi.Engine (GetExamList, GetExamDetail) over the
// stored results of the data file ("Exams").
#pragma once

#include <nlohmann/json.hpp>

#include "method_table.h"

namespace api_service {

// Results as the data file holds them, newest first (by "created").
nlohmann::json newest_first(nlohmann::json exams);

// GetExamList's answer over the results, newest first: {type, project_id,
// key, page, size} chooses a page of the matching rows (type and project 0
// match every one; key is a part of the title; pages count from 1).
UnaryReply answer_exam_list(const nlohmann::json& exams, const google::protobuf::Message& request,
                            google::protobuf::Message& reply);

// `pool`/`factory` hold "mqComsumerV1.LearnExam" when the learning-record
// definitions were loaded; without them GetExamDetail ends with 12.
void add_exam_methods(MethodTable& table, const nlohmann::json& data, const google::protobuf::DescriptorPool& pool,
                      google::protobuf::MessageFactory& factory);

}  // namespace api_service

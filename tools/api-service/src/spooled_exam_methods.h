// Test results sent through the message queue, answered as the real
// service does once the queue's consumer stored them (see exam_spool.h):
// GetExamDetailByRelationID gives the pupil's newest stored result of the
// lesson (or course), GetExamDetail its bytes as they were sent, GetExamList
// the pupil's own results among the data file's. Added after the course and
// exam methods, which answer everything else.
#pragma once

#include <memory>

#include "accounts.h"
#include <nlohmann/json.hpp>

#include "exam_spool.h"
#include "method_table.h"

namespace api_service {

void add_spooled_exam_methods(MethodTable& table, std::shared_ptr<const ExamSpool> spool, std::shared_ptr<Accounts> accounts,
                              const nlohmann::json& data);

}  // namespace api_service

/*
 * Layers results stored in the spool over handlers registered earlier. GetExamDetailByRelationID
 * and GetExamDetail take the table's current handler before replacing it. They call it first, or
 * fall back to it, so the table should already hold those methods for anything else to be
 * answered. GetExamList adds the caller's spooled entries to the data file's rows. Every lookup
 * matches spool entries against the id of the account found from the request headers.
 */
#include "spooled_exam_methods.h"

#include <cmath>
#include <string>

#include <nlohmann/json.hpp>

#include "course_state.h"
#include "exam_methods.h"
#include "json_message.h"

namespace api_service {
namespace {

using nlohmann::json;

constexpr int kNotFound = 5;


// The pupil of the call by the id the records carry, or 0.
long long user_of(Accounts& accounts, const RequestHeaders& headers) {
  const json* a = accounts.by_token(headers);
  // An account without an integer id counts as no pupil. Its 0 then matches nothing, because every
  // lookup below requires a nonzero user.
  return a && (*a)["id"].is_number_integer() ? (*a)["id"].get<long long>() : 0;
}

}  // namespace

void add_spooled_exam_methods(MethodTable& table, std::shared_ptr<const ExamSpool> spool, std::shared_ptr<Accounts> accounts,
                              const json& data) {
  // The pupil's own results join the data file's in the results list.
  const json sample = data.value("Exams", json::array());
  table.add_unary("appApi.Engine.GetExamList", [sample, spool, accounts](const google::protobuf::Message& request,
                                                                       google::protobuf::Message& reply,
                                                                       const RequestHeaders& headers) {
    const long long user = user_of(*accounts, headers);
    // The sample is copied on each call, so pupil rows never accumulate in the captured list.
    json rows = sample;
    if (user != 0)
      for (const auto& e : spool->entries())
        if (e.user_id == user) {
          json row = e.fields;
          // The entry's own exam id overrides any exam_id that its fields carry.
          row["exam_id"] = e.exam_id;
          rows.push_back(std::move(row));
        }
    return answer_exam_list(newest_first(std::move(rows)), request, reply);
  });

  // The course's own answer first (it checks the pupil and the course);
  // a result stored since then is the newer one.
  const UnaryHandler by_relation = table.unary_handler("appApi.Engine.GetExamDetailByRelationID");
  table.add_unary("appApi.Engine.GetExamDetailByRelationID", [by_relation, spool, accounts](
                                                                 const google::protobuf::Message& request,
                                                                 google::protobuf::Message& reply, const RequestHeaders& headers) {
    // A nonzero status from the earlier handler ends the call unchanged. Without an earlier
    // handler, the answer starts as success.
    UnaryReply answer = by_relation ? by_relation(request, reply, headers) : UnaryReply{};
    if (answer.status.code != 0) return answer;
    const long long user = user_of(*accounts, headers);
    const json q = request_json(request);
    const SpooledExam* newest = nullptr;
    // auto deduces a value type here, so newest points into this call's own copy of the entries.
    const auto entries = spool->entries();
    for (const auto& e : entries)
      if (user != 0 && e.user_id == user && e.pack_id == id_number(q, "pack_id") && e.course_id == id_number(q, "course_id") &&
          e.chapter_id == id_number(q, "chapter_id") && e.lesson_id == id_number(q, "lesson_id"))
        newest = &e;
    // Only a match fills the spooled exists and exam fields; otherwise the earlier handler's reply
    // is left as it was.
    if (newest)
      fill_reply(reply, {{"exists", true},
                         {"exam", {{"score", static_cast<int>(std::trunc(newest->score))}, {"correct_num", newest->correct_num},
                                   {"error_num", newest->error_num}, {"exam_id", std::to_string(newest->exam_id)}}}});
    return answer;
  });

  // A stored result's id answers its bytes, to its own pupil only.
  const UnaryHandler detail = table.unary_handler("appApi.Engine.GetExamDetail");
  table.add_unary("appApi.Engine.GetExamDetail", [detail, spool, accounts](const google::protobuf::Message& request,
                                                                          google::protobuf::Message& reply,
                                                                          const RequestHeaders& headers) {
    const long long id = id_number(request_json(request), "exam_id");
    // Ids up to kSpooledExamIds go to the earlier handler; larger ids are looked up in the spool.
    if (id <= kSpooledExamIds) return detail ? detail(request, reply, headers) : UnaryReply{{kNotFound, "no such exam"}};
    const long long user = user_of(*accounts, headers);
    for (const auto& e : spool->entries())
      if (e.exam_id == id && user != 0 && e.user_id == user) {
        const auto* field = reply.GetDescriptor()->FindFieldByName("data");
        reply.GetReflection()->SetString(&reply, field, e.bytes);
        return UnaryReply{};
      }
    return UnaryReply{{kNotFound, "no such exam"}};
  });
}

}  // namespace api_service

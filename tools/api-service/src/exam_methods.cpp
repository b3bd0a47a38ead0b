/*
 * Serves GetExamList and GetExamDetail from the data file's "Exams" array. add_exam_methods sorts
 * that array newest first once and shares it, read-only, between both handlers through a shared
 * pointer. A list request is read as JSON, filtered and paged by answer_exam_list, then written
 * into the reply through protobuf's JSON parser. A detail request looks up one exam by id and
 * returns it serialised as a LearnExam in the reply's "data" field.
 */
#include "exam_methods.h"

#include <google/protobuf/util/json_util.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

#include "json_message.h"

namespace api_service {
namespace {

// gRPC status codes NOT_FOUND, UNIMPLEMENTED and INTERNAL, which the handlers return in a
// UnaryReply in place of a reply body.
constexpr int kNotFound = 5;
constexpr int kUnimplemented = 12;
constexpr int kInternal = 13;

// Stored results carry more than a message holds (the list's rows leave the
// questions out): unknown fields are dropped.
bool fill(google::protobuf::Message& m, const nlohmann::json& j) {
  google::protobuf::util::JsonParseOptions options;
  options.ignore_unknown_fields = true;
  // The JSON is dumped to text and parsed into the message. The result is false when a member has
  // the wrong type or shape, and callers turn that into kInternal.
  return google::protobuf::util::JsonStringToMessage(j.dump(), &m, options).ok();
}

// Yields 0 when the key is absent, holds another type, or holds a string that stoll rejects. A
// string such as "42" gives 42, so ids stored as text still compare. The 0 also serves as "no
// filter" in answer_exam_list.
long long number(const nlohmann::json& j, const char* key) {
  const auto it = j.find(key);
  if (it == j.end()) return 0;
  if (it->is_number()) return it->get<long long>();
  if (it->is_string()) {
    try {
      return std::stoll(it->get<std::string>());
    } catch (const std::exception&) {
      return 0;
    }
  }
  return 0;
}

std::string text(const nlohmann::json& j, const char* key) {
  const auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

// Input that is not an array gives an empty array. "created" is compared as text in descending
// order, so results without it sort last as empty strings, and stable_sort keeps the file order of
// ties.
nlohmann::json newest_first(nlohmann::json exams) {
  if (!exams.is_array()) return nlohmann::json::array();
  std::stable_sort(exams.begin(), exams.end(),
                   [](const nlohmann::json& a, const nlohmann::json& b) { return text(a, "created") > text(b, "created"); });
  return exams;
}

UnaryReply answer_exam_list(const nlohmann::json& exams, const google::protobuf::Message& request,
                            google::protobuf::Message& reply) {
  const nlohmann::json q = message_json(request);
  const long long type = number(q, "type"), project = number(q, "project_id");
  const std::string key = text(q, "key");
  // A page below 1 becomes 1 and the size is held to 1..100, so a request for page 0 with size 0
  // is read as page 1 with size 1.
  const long long page = std::max(1LL, number(q, "page")), size = std::clamp(number(q, "size"), 1LL, 100LL);
  nlohmann::json matching = nlohmann::json::array();
  for (const auto& e : exams) {
    if (type != 0 && number(e, "type") != type) continue;
    if (project != 0 && number(e, "project_id") != project) continue;
    // A plain case-sensitive substring test on the title; a result without a title only matches an
    // empty key.
    if (!key.empty() && text(e, "title").find(key) == std::string::npos) continue;
    matching.push_back(e);
  }
  nlohmann::json rows = nlohmann::json::array();
  // For example, page 3 with size 20 copies matching[40] through matching[59], or fewer or none
  // when the matches run out. "count" still reports every match.
  for (long long k = (page - 1) * size; k < page * size && k < static_cast<long long>(matching.size()); ++k) {
    nlohmann::json row = matching[static_cast<size_t>(k)];
    // List rows leave out the stored "record" member; only GetExamDetail returns the whole result.
    row.erase("record");
    rows.push_back(row);
  }
  if (!fill(reply, {{"list", rows}, {"count", matching.size()}})) return UnaryReply{{kInternal, "stored results do not fit"}};
  return UnaryReply{};
}

void add_exam_methods(MethodTable& table, const nlohmann::json& data, const google::protobuf::DescriptorPool& pool,
                      google::protobuf::MessageFactory& factory) {
  // A missing "Exams" key gives an empty list, and both methods then find nothing.
  const auto exams = std::make_shared<const nlohmann::json>(newest_first(data.value("Exams", nlohmann::json::array())));

  table.add_unary("appApi.Engine.GetExamList", [exams](const google::protobuf::Message& request,
                                                       google::protobuf::Message& reply, const RequestHeaders&) {
    return answer_exam_list(*exams, request, reply);
  });

  // {exam_id}: `data` is the stored result as a serialised LearnExam.
  const google::protobuf::Descriptor* learn_exam = pool.FindMessageTypeByName("mqComsumerV1.LearnExam");
  table.add_unary("appApi.Engine.GetExamDetail", [exams, learn_exam, &factory](const google::protobuf::Message& request,
                                                                               google::protobuf::Message& reply,
                                                                               const RequestHeaders&) {
    // The method stays registered without the definitions and answers UNIMPLEMENTED on each call.
    if (learn_exam == nullptr) return UnaryReply{{kUnimplemented, "no learning-record definitions"}};
    const long long id = number(message_json(request), "exam_id");
    // The first match in newest-first order wins. A request without exam_id looks for id 0, which
    // also matches any result stored without an exam_id.
    const auto found = std::find_if(exams->begin(), exams->end(), [id](const nlohmann::json& e) { return number(e, "exam_id") == id; });
    if (found == exams->end()) return UnaryReply{{kNotFound, "no such exam"}};
    std::unique_ptr<google::protobuf::Message> exam(factory.GetPrototype(learn_exam)->New());
    if (!fill(*exam, *found)) return UnaryReply{{kInternal, "stored result does not fit"}};
    const auto* field = reply.GetDescriptor()->FindFieldByName("data");
    // The reply carries the LearnExam as bytes in its "data" field, not as nested fields.
    reply.GetReflection()->SetString(&reply, field, exam->SerializeAsString());
    return UnaryReply{};
  });
}

}  // namespace api_service

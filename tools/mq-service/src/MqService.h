// The stand-in's publish route and its record of what arrived.
//
// POST /topics/{topic}/messages[?ns={instance}] checks the headers, the
// signature and the body, records the payload and answers 201 with a
// message id, or the protocol's Error document. Topics whose name starts
// with "fault-" script a failure instead:
//   fault-4xx      404 with an Error document (TopicNotExist)
//   fault-5xx      503 with an Error document, every time (attempts counted)
//   flaky-5xx      503 on every odd attempt, else a normal publish
//   fault-notxml   502 with a plain-text body
//   fault-delay    a normal publish answered after the delay (also every
//                  topic whose name begins with it, one per test)
//   fault-drop     the connection closes in the middle of the answer
// A payload holding the marker set by refusePayloadsContaining is answered
// 400 MessageRejected on any topic, every time (a record the queue never
// takes, while the others pass).
// With an exam spool, the exams of each stored learning record are handed
// on to it (see ExamSpool.h).
// GET /records?topic=T: {"attempts": n, "connections": n, "messages": [{"id", "instance",
// "tag", "payload" (Base64)}]}.
#pragma once

#include <httplib.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ExamSpool.h"

namespace mq_service {

struct Credentials {
  std::string accessId;
  std::string accessKey;
};

class MqService {
 public:
  MqService(Credentials credentials, std::chrono::milliseconds delay);
  void install(httplib::Server& server);
  void refusePayloadsContaining(std::string marker) { refuseMarker_ = std::move(marker); }
  void spoolExamsTo(std::string folder) { spool_ = std::make_unique<ExamSpool>(std::move(folder)); }

 private:
  struct Record {
    std::string id, instance, tag, payload;
  };
  struct Topic {
    int attempts = 0;
    std::set<int> clientPorts;  // one per connection used
    std::vector<Record> messages;
  };

  void publish(const httplib::Request& req, httplib::Response& res, const std::string& topic);
  void records(const httplib::Request& req, httplib::Response& res);
  // Returns false (with the Error document in res) when a check fails.
  bool checkRequest(const httplib::Request& req, httplib::Response& res);
  std::string nextId();  // any thread

  Credentials credentials_;
  std::chrono::milliseconds delay_;
  std::string refuseMarker_;  // empty: none refused
  std::unique_ptr<ExamSpool> spool_;  // null: exams are only recorded
  std::mutex mutex_;
  std::map<std::string, Topic> topics_;
  std::mutex idMutex_;
  unsigned long long counter_ = 0;
};

}  // namespace mq_service

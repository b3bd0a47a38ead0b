// The methods the service answers, keyed by their HTTP/2 path
// ("/appApi.Engine/OnlineConfig"), with the message types from the proto
// files read at start.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

namespace api_service {

struct CallStatus {
  int code = 0;
  std::string message;
};

struct UnaryReply {
  CallStatus status;
  std::chrono::milliseconds delay{0};  // answer this much later
  bool corrupt = false;                // send a compressed frame that does not decode
};

// The request's HTTP/2 headers (call metadata), names in lower case.
using RequestHeaders = std::map<std::string, std::string>;

using UnaryHandler = std::function<UnaryReply(const google::protobuf::Message& request,
                                              google::protobuf::Message& reply, const RequestHeaders& headers)>;

// One open stream as its handler sees it; valid during the handler's calls.
class StreamCall {
 public:
  virtual ~StreamCall() = default;
  virtual google::protobuf::Message* new_reply() = 0;  // owned by the caller
  virtual void send(const google::protobuf::Message& m) = 0;
  virtual void finish(const CallStatus& s) = 0;
};

class StreamHandler {
 public:
  virtual ~StreamHandler() = default;
  virtual void on_message(const google::protobuf::Message& m, StreamCall& call) = 0;
  virtual void on_half_close(StreamCall& call) = 0;
};

struct Method {
  const google::protobuf::MethodDescriptor* descriptor = nullptr;
  UnaryHandler unary;                                     // unary methods
  std::function<std::unique_ptr<StreamHandler>()> stream;  // bidirectional streams
};

class MethodTable {
 public:
  MethodTable(const google::protobuf::DescriptorPool& pool, google::protobuf::MessageFactory& factory)
      : pool_(pool), factory_(factory) {}

  // full_name: "appApi.Engine.OnlineConfig". Throws when the proto files
  // do not declare it or declare it with the other call kind.
  void add_unary(const std::string& full_name, UnaryHandler h);
  void add_stream(const std::string& full_name, std::function<std::unique_ptr<StreamHandler>()> f);

  const Method* find(const std::string& path) const;
  // The unary handler registered so far for full_name (empty when none), so
  // a later registration can answer on top of it.
  UnaryHandler unary_handler(const std::string& full_name) const;
  google::protobuf::Message* new_message(const google::protobuf::Descriptor* d) const;

 private:
  const google::protobuf::MethodDescriptor* method(const std::string& full_name, bool streaming) const;

  const google::protobuf::DescriptorPool& pool_;
  google::protobuf::MessageFactory& factory_;
  std::map<std::string, Method> by_path_;
};

}  // namespace api_service

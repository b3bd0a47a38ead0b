/*
 * Registers the appApi.test.Test methods that let client tests provoke delays, chosen statuses,
 * retries, large replies, corrupt replies and streaming endings. Unary handlers read and write the
 * dynamic messages by field name. They report a delay, status or corruption through the UnaryReply
 * they return. Each stream call gets a new handler from its factory, and that handler's on_message
 * and on_half_close decide when the stream finishes.
 */
#include "test_methods.h"

#include <map>
#include <memory>
#include <mutex>

namespace api_service {
namespace {

using google::protobuf::Message;

// The test messages are dynamic: fields are read and written by name.
int32_t get_int(const Message& m, const char* field) {
  return m.GetReflection()->GetInt32(m, m.GetDescriptor()->FindFieldByName(field));
}
std::string get_text(const Message& m, const char* field) {
  return m.GetReflection()->GetString(m, m.GetDescriptor()->FindFieldByName(field));
}
void set_int(Message& m, const char* field, int32_t v) {
  m.GetReflection()->SetInt32(&m, m.GetDescriptor()->FindFieldByName(field), v);
}
void set_text(Message& m, const char* field, std::string v) {
  m.GetReflection()->SetString(&m, m.GetDescriptor()->FindFieldByName(field), std::move(v));
}

class Echo : public StreamHandler {
 public:
  // Sends each message back unchanged and finishes with an empty status once the client
  // half-closes.
  void on_message(const Message& m, StreamCall& call) override { call.send(m); }
  void on_half_close(StreamCall& call) override { call.finish({}); }
};

// Ends the stream by itself after the first message, whatever the client does.
class EndStream : public StreamHandler {
 public:
  void on_message(const Message& plan, StreamCall& call) override {
    // After the first plan, later messages are ignored.
    if (done_) return;
    done_ = true;
    std::unique_ptr<Message> out(call.new_reply());
    // count is read from the plan on each round, and a count of zero or less sends nothing before
    // finishing.
    for (int i = 0; i < get_int(plan, "count"); ++i) {
      set_int(*out, "seq", i);
      set_text(*out, "text", "message " + std::to_string(i));
      call.send(*out);
    }
    // The stream finishes with the plan's own code and message, for example code 0 with empty text
    // for a normal end.
    call.finish({get_int(plan, "code"), get_text(plan, "message")});
  }
  void on_half_close(StreamCall& call) override { call.finish({}); }

 private:
  bool done_ = false;
};

// Never ends by itself, not even after the client's half-close.
class Hold : public StreamHandler {
 public:
  void on_message(const Message&, StreamCall&) override {}
  void on_half_close(StreamCall&) override {}
};

}  // namespace

void add_test_methods(MethodTable& table) {
  table.add_unary("appApi.test.Test.Delay", [](const Message& req, Message& reply, const RequestHeaders&) {
    set_int(reply, "ms", get_int(req, "ms"));
    set_text(reply, "text", get_text(req, "text"));
    UnaryReply r;
    // The same ms value is echoed in the reply and returned as the reply's delay.
    r.delay = std::chrono::milliseconds(get_int(req, "ms"));
    return r;
  });
  table.add_unary("appApi.test.Test.Status", [](const Message& req, Message&, const RequestHeaders&) {
    UnaryReply r;
    r.status = {get_int(req, "code"), get_text(req, "message")};
    return r;
  });
  table.add_unary("appApi.test.Test.Flaky", [](const Message& req, Message& reply, const RequestHeaders&) {
    // Calls per key over the service's life: a client's retry sees the
    // service recover, as a real outage ends.
    static std::mutex mutex;
    // These are static, so the counts persist across calls and are shared by every caller; the
    // mutex orders concurrent increments.
    static std::map<std::string, int> calls;
    int count;
    {
      std::lock_guard<std::mutex> lock(mutex);
      count = ++calls[get_text(req, "key")];
    }
    UnaryReply r;
    // Example: failures 2 makes calls 1 and 2 for a key fail with the given code, and call 3
    // succeed with ms 3.
    if (count <= get_int(req, "failures")) {
      r.status = {get_int(req, "code"), "flaky failure " + std::to_string(count)};
      return r;
    }
    set_int(reply, "ms", count);
    set_text(reply, "text", get_text(req, "key"));
    return r;
  });
  table.add_unary("appApi.test.Test.Blob", [](const Message& req, Message& reply, const RequestHeaders&) {
    // A negative size is clamped to 0, which gives empty text.
    set_text(reply, "text", std::string(size_t(std::max(0, get_int(req, "size"))), 'a'));
    return UnaryReply{};
  });
  table.add_unary("appApi.test.Test.Corrupt", [](const Message&, Message& reply, const RequestHeaders&) {
    set_text(reply, "text", std::string(1000, 'z') + "a reply that will not decode");
    UnaryReply r;
    r.corrupt = true;
    return r;
  });
  table.add_unary("appApi.test.Test.Headers", [](const Message&, Message& reply, const RequestHeaders& headers) {
    const auto* field = reply.GetDescriptor()->FindFieldByName("headers");
    // Each request header becomes one key/value entry of the repeated headers field, in the order
    // the headers are iterated.
    for (const auto& [name, value] : headers) {
      Message* entry = reply.GetReflection()->AddMessage(&reply, field);
      set_text(*entry, "key", name);
      set_text(*entry, "value", value);
    }
    return UnaryReply{};
  });
  // Each call gets its own handler from the factory, so EndStream's done_ flag belongs to one
  // stream.
  table.add_stream("appApi.test.Test.Echo", [] { return std::make_unique<Echo>(); });
  table.add_stream("appApi.test.Test.Hold", [] { return std::make_unique<Hold>(); });
  table.add_stream("appApi.test.Test.EndStream", [] { return std::make_unique<EndStream>(); });
}

}  // namespace api_service

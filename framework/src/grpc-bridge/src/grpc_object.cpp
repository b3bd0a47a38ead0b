/*
 * Exposes a gRPC client to scripts as the object "Grpc", built over a GrpcHelper that is shared
 * behind a mutex. Each script method reads its options, takes its own reference to the helper, and
 * throws "invalid instance" once freeResources has emptied it. Outcomes go back to the script's
 * handlers through raise, as success/error events, complete after a unary reply, or
 * received/finish on a stream. A unary call's messages live in a shared PendingCall until its
 * completion has run, and the reply is converted only while the object is still alive.
 */
#include "grpc-bridge/grpc_object.h"

#include <google/protobuf/message.h>

#include <stdexcept>

#include "net-asset/ProtoValueConverter.h"
#include "net-asset/ScriptObjectPairs.h"
#include "net-asset/ScriptText.h"
#include "runtime/RequestRegistry.h"

using google::protobuf::Message;
using runtime::raise;
using engine::value;

namespace {

// Thrown by each method that needs the helper once freeResources has taken it and left the pointer
// null.
const char kInvalidInstance[] = "invalid instance";
// Error text reported with code -1 by connect, reconnect and initStream when they fail.
const char kConnectFailed[] = "connect grpc server failed";

// Texts to handlers are symbols whose name is the text.
value text(const std::string& s) { return value::symbol(s); }

// The text form of an option ("url", "method", type names).
std::string optionText(const value& options, const char* key) { return simpleText(options.get_item(key)); }

// A unary call in flight: owns its messages until the completion has run.
struct PendingCall {
  // Lets the completion ask whether the script object still exists and tells raise which object to
  // target.
  runtime::LifeToken life;
  const ProtoLoader* loader;
  // Both messages stay alive until the completion has run; the helper fills response before it
  // calls back.
  std::unique_ptr<Message> request;
  std::unique_ptr<Message> response;
  // Kept so that raise can find the handlers the script passed with this call.
  value options;
};

// Status 0 gives a success event carrying the converted reply; any other code gives an error event
// with the status text. In both cases a complete event with the same code follows, so
// DEADLINE_EXCEEDED (4) yields error/4 and then complete/4.
void deliverUnaryResult(PendingCall& call, const grpc::Status& status) {
  // The reply is converted only for an object that is still there.
  if (!call.life->alive()) return;
  int code = int(status.error_code());
  runtime::Event result =
      code == 0 ? runtime::Event{"success", ProtoValueConverter::messageToScriptValue(call.loader, *call.response), 0}
                : runtime::Event{"error", text(status.error_message()), code};
  // Both events go out in one raise, in order: the result first, then complete.
  raise(call.life, call.options, {result, {"complete", value::null(), code}});
}

}  // namespace

// Any std::exception thrown while the helper is created is turned into a single runtime_error.
Grpc::Grpc() {
  try {
    helper_ = std::make_shared<GrpcHelper>();
  } catch (const std::exception&) {
    throw std::runtime_error("create instance failed.");
  }
}

Grpc::~Grpc() { destroy(); }

// argv[0] is enumerated into key/value pairs for loadProtos, and any std::exception becomes a
// script error.
value Grpc::create(const value* argv) {
  value object;
  try {
    Grpc* g = new Grpc();
    object = value::make_asset(g);  // the value's reference frees it on failure
    g->loadProtos(ScriptObjectPairs::enumerate(argv[0]));
  } catch (const std::exception& e) {
    throw engine::script_error(e.what());
  }
  return object;
}

// Returns a copy taken under the lock, so a caller keeps a usable helper even if freeResources
// runs at the same time.
std::shared_ptr<GrpcHelper> Grpc::helper() const {
  std::lock_guard<std::mutex> lock(helperMutex_);
  return helper_;
}

// Scripts are already cut off; the helper cancels what is pending and
// waits for its threads, so no completion runs once this returns.
void Grpc::freeResources() {
  std::shared_ptr<GrpcHelper> h;
  {
    std::lock_guard<std::mutex> lock(helperMutex_);
    // Moving out leaves helper_ null, so every later helper() call sees null and its method throws
    // kInvalidInstance.
    h = std::move(helper_);
  }
  // Called outside the lock, so helper() callers are not held up while shutdown waits.
  if (h) h->shutdown();
}

value Grpc::connect(value options) {
  std::string url = optionText(options, "url");
  auto h = helper();
  if (!h) throw std::runtime_error(kInvalidInstance);
  bool ok = h->connect(url);
  // The result is reported twice: as an event to the handlers and as the returned bool.
  if (ok) raise(life(), options, "success", text(""), 0);
  else raise(life(), options, "error", text(kConnectFailed), -1);
  return ok;
}

value Grpc::getStatus() {
  auto h = helper();
  if (!h) throw std::runtime_error(kInvalidInstance);
  return h->getState();
}

value Grpc::reconnect(value options) {
  value timeout = options.get_item("timeout");
  // A missing or non-integer timeout throws before the helper is touched.
  if (!timeout.is_int()) throw std::runtime_error("require timeout ms");
  // The "url" option is not used: the held channel is waited for.
  auto h = helper();
  if (!h) throw std::runtime_error(kInvalidInstance);
  if (h->waitForConnected(timeout.get_int())) raise(life(), options, "success", text(""), 0);
  else raise(life(), options, "error", text(kConnectFailed), -1);
  return value::null();
}

value Grpc::request(value options) {
  // The "url" option is not used: calls go over the channel of the last connect.
  std::string method = optionText(options, "method");
  value headers = options.get_item("headers");
  std::string requestName = optionText(options, "requestName");
  value requestValue = options.get_item("request");
  std::string responseName = optionText(options, "responseName");
  value async = options.get_item("async");
  auto h = helper();
  if (!h) throw std::runtime_error(kInvalidInstance);
  // Headers must be a script object, and this is checked only after the helper.
  if (!headers.is_object()) throw std::runtime_error("request headers error");
  HeaderMap headerMap = ScriptObjectPairs::enumerate(headers);
  auto call = std::make_shared<PendingCall>();
  call->life = life();
  call->loader = loader();
  call->request = ProtoLoader::createMessage(loader(), requestName, requestValue);
  // With no loader there is no response message, and the check below throws.
  call->response = loader() ? loader()->newMessage(responseName) : nullptr;
  if (!call->request) throw std::runtime_error("not found request message type.");
  if (!call->response) throw std::runtime_error("not found response message type.");
  call->options = options;

  value timeout = options.get_item("timeout");
  // A missing or non-integer timeout falls back to the helper's default, while 3000 gives 3000 ms.
  int64_t timeoutMs = timeout.is_int() ? int64_t(timeout.get_int()) : GrpcHelper::kDefaultTimeoutMs;
  // Kept in the helper as the object's setting, and also handed to this
  // call, so that a request started on another thread cannot change it.
  h->setTimeout(timeoutMs);
  // The call blocks only when async is explicitly false; a missing or non-bool async takes the
  // async path.
  if (async.is_bool() && !async.get_bool()) {
    grpc::Status status = h->callBlocking(method, headerMap, *call->request, call->response.get(), timeoutMs);
    // In the blocking case the events are raised on the caller's thread before request returns.
    deliverUnaryResult(*call, status);
  } else {
    // The raw pointer is taken before the lambda copies call; that copy keeps the request and
    // response alive until the callback has run.
    Message* response = call->response.get();
    h->callAsync(method, headerMap, *call->request, response,
                 [call](const grpc::Status& status) { deliverUnaryResult(*call, status); }, timeoutMs);
  }
  return value::null();
}

value Grpc::cancel(value id) {
  // A non-integer id is looked up as 0. The token comes from the process-wide RequestRegistry, not
  // from this object's helper, and false means nothing was registered under that id.
  auto token = RequestRegistry::instance().find(id.is_int() ? id.get_int() : 0);
  if (!token) return false;
  token->cancel("client cancel this.");
  return true;
}

// Returns whatever the helper reports about its outstanding requests.
value Grpc::requestFinished() {
  auto h = helper();
  if (!h) throw std::runtime_error(kInvalidInstance);
  return h->allRequestsFinished();
}

value Grpc::initStream(value options) {
  // The "url" option is not used: the stream opens on the held channel.
  std::string method = optionText(options, "method");
  value headers = options.get_item("headers");
  std::string responseName = optionText(options, "responseName");
  auto h = helper();
  if (!h) throw std::runtime_error(kInvalidInstance);
  if (!headers.is_object()) throw std::runtime_error("request header error");
  HeaderMap headerMap = ScriptObjectPairs::enumerate(headers);
  // Ownership of this message passes to the helper in initStream below.
  auto response = loader() ? loader()->newMessage(responseName) : nullptr;
  if (!response) throw std::runtime_error("not found response message type.");

  // Qualified because the local being declared is also named life, so an unqualified call in its
  // own initializer would not reach the member.
  auto life = ScriptObject::life();
  const ProtoLoader* protos = loader();
  // Copies of the token, the loader pointer and the options are captured, so the callbacks do not
  // depend on this frame.
  auto onMessage = [life, protos, options](Message& m) {
    // The conversion is skipped for an object that is gone.
    if (life->alive()) raise(life, options, "received", ProtoValueConverter::messageToScriptValue(protos, m), 0);
  };
  // Unlike onMessage, no alive check is done here; raise receives the token directly.
  auto onStatus = [life, options](const grpc::Status& s) {
    raise(life, options, "finish", text(s.error_message()), int(s.error_code()));
  };
  // success/error tells only whether the stream opened; the messages that arrive later come
  // through onMessage and onStatus.
  if (h->initStream(method, headerMap, std::move(response), onMessage, onStatus))
    raise(life, options, "success", text(""), 0);
  else
    raise(life, options, "error", text(kConnectFailed), -1);
  return value::null();
}

// Builds a fresh message for each call and sends it on the stream that initStream opened.
value Grpc::sendStream(value options) {
  std::string requestName = optionText(options, "requestName");
  value requestValue = options.get_item("request");
  auto h = helper();
  if (!h) throw std::runtime_error(kInvalidInstance);
  auto message = ProtoLoader::createMessage(loader(), requestName, requestValue);
  if (!message) throw std::runtime_error("not found request message type.");
  bool ok = h->sendStream(*message);
  if (ok) raise(life(), options, "success", text(""), 0);
  else raise(life(), options, "error", text("send data failed"), -1);
  return ok;
}

value Grpc::closeStream(value options) {
  auto h = helper();
  if (!h) throw std::runtime_error(kInvalidInstance);
  // Each failure reports the text "close channel failed" with code -1.
  bool ok = h->closeStream();
  if (ok) raise(life(), options, "success", text(""), 0);
  else raise(life(), options, "error", text("close channel failed"), -1);
  return ok;
}

// Built once, as a function-local static, and maps each script name to its method, including sign,
// msgToValue and valueToMsg inherited from NetAsset.
const engine::om::passport_t& Grpc::passport() {
  static const engine::om::passport_t p =
      runtime::scriptObjectPassport(engine::om::passport_builder<Grpc>("Grpc")
                                        .inherited<NetAsset>("sign", &NetAsset::sign)
                                        .inherited<NetAsset>("msgToValue", &NetAsset::msgToValue)
                                        .inherited<NetAsset>("valueToMsg", &NetAsset::valueToMsg)
                                        .method("connect", &Grpc::connect)
                                        .method("getStatus", &Grpc::getStatus)
                                        .method("initStream", &Grpc::initStream)
                                        .method("reconnect", &Grpc::reconnect)
                                        .method("sendStream", &Grpc::sendStream)
                                        .method("closeStream", &Grpc::closeStream)
                                        .method("request", &Grpc::request)
                                        .method("cancel", &Grpc::cancel)
                                        .method("requestFinished", &Grpc::requestFinished)
                                        .errors_as_values());
  return p;
}

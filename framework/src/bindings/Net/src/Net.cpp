#include "net/Net.h"

#include <stdexcept>

#include "NetProgress.h"
#include "NetRequestParser.h"
#include "NetResponse.h"
#include "net-asset/ScriptObjectPairs.h"
#include "net/StreamState.h"
#include "runtime/ScriptEvents.h"
#include "runtime/RequestRegistry.h"
#include "engine/script_shim.h"

using namespace System::Net::Http;
using engine::value;

namespace {

const char kCancelReason[] = "tis client cancel request";

bool contentTypeHolds(const value& options, const char* kind) {
  value type = options.get_item("header").get_item("Content-Type");
  return type.is_string() && type.str().find(kind) != std::string::npos;
}

// Unregisters the id however the request ends, thrown errors included, so
// that no id stays registered for ever.
struct Registration {
  Net::NetRequestMgr& requests;
  int id;
  ~Registration() { requests.remove(id); }
};

}  // namespace

Net::Net() = default;

Net::~Net() { destroy(); }

value Net::create(const value* argv) {
  Net* net = new Net();
  value object = value::make_asset(net);  // the value's reference frees it on failure
  if (argv[0].is_object()) {
    try {
      net->loadProtos(ScriptObjectPairs::enumerate(argv[0]));
    } catch (const std::exception&) {
      // The object is made with whatever loaded.
    }
  }
  return object;
}

const engine::om::passport_t& Net::passport() {
  static const engine::om::passport_t p = [] {
    auto built = runtime::scriptObjectPassport(engine::om::passport_builder<Net>("Net")
                     .method("request", &Net::request)
                     .method("cancel", &Net::cancel)
                     .inherited<NetAsset>("sign", &NetAsset::sign)
                     .inherited<NetAsset>("msgToValue", &NetAsset::msgToValue)
                     .inherited<NetAsset>("valueToMsg", &NetAsset::valueToMsg)
                     .method("readLine", &Net::readLine)
                     .method("__readLines", &Net::readLines));
    // readLine(id) serves lines from a batch that __readLines brought over
    // (one crossing per batch: a crossing costs many times a line); the
    // batch is one text of whole lines, cut at its line feeds here. Calls
    // of another shape go to the native readLine for its errors, and every
    // other member passes through.
    built.script_shim = engine::om::pass_through_shim(R"JS((native) => {
  const batches = new Map();
  const readLine = function (id) {
    if (arguments.length !== 1 || (id | 0) !== id) return native.readLine(...arguments);
    let batch = batches.get(id);
    if (batch === undefined) {
      const text = native.__readLines(id);
      if (text === null) return null;
      batch = {text, at: 0};
      batches.set(id, batch);
    }
    const { text, at } = batch;
    const feed = text.indexOf('\n', at);
    const end = feed < 0 ? text.length : feed + 1;
    batch.at = end;
    if (end >= text.length) batches.delete(id);
    return text.slice(at, end);
  };
  return {readLine};
})JS");
    return built;
  }();
  return p;
}

value Net::request(value options) {
  value requestId = options.get_item("requestId");
  int id = requestId.is_int() ? requestId.get_int() : RequestRegistry::instance().nextId();
  requests_.add(id);
  Registration registration{requests_, id};
  try {
    if (options.get_item("toFile").is_string()) {
      downloadToFile(options, id);
      return value::null();
    }
    NetRequest parsed;
    if (!parseRequest(loader(), options, parsed)) throw std::runtime_error("parse request failed.");
    std::string method = parsed.method();
    CurlHttpClient client;
    value timeout = options.get_item("timeout");
    client.setTimeout(timeout.is_int() ? int64_t(timeout.get_int()) : kDefaultTimeoutMs);
    client.setStallTimeout(kStallSeconds);
    if (contentTypeHolds(options, "application/qmr_v3")) {
      runLineStream(options, id, client, parsed);
      return id;
    }
    if (!contentTypeHolds(options, "application/qmr_v2")) client.setAcceptEncoding("gzip");
    HttpResponse response = client.request(parsed.url, parsed.headers, parsed.body.release(), requests_.find(id));
    // Looked up again: a request that "cancel" unregistered reports its end,
    // one that "destroy" cancelled reports nothing.
    deliverResponse(life(), method, options, response, requests_.find(id));
    return id;
  } catch (const engine::script_error&) {
    throw;
  } catch (const std::exception& e) {
    throw engine::script_error(e.what());
  }
}

void Net::runLineStream(const value& options, int id, CurlHttpClient& client, NetRequest& parsed) {
  NetProgressContext progress{life(), options};
  client.setProgressCallback(&progress, &onStreamProgress);
  // Sent with the request's token, so that "cancel" stops the transfer.
  CancelTokenPtr token = requests_.find(id);
  HttpResponse response = client.request(parsed.url, parsed.headers, parsed.body.release(), token);
  auto state = std::make_shared<StreamState>();
  if (response.status() == 200) state->setCompressed(response.body());
  requests_.putStream(id, state);
  deliverResponse(life(), parsed.method(), options, response, requests_.find(id));
}

value Net::cancel(value id) {
  int n = id.get_int(0);
  CancelTokenPtr token = requests_.find(n);
  if (token) token->cancel(kCancelReason);
  requests_.remove(n);
  return bool(token);
}

value Net::readStream(const value& id, const std::function<std::optional<std::string>(StreamState&)>& read) {
  if (!id.is_int()) throw engine::script_error("not set request id");
  std::shared_ptr<StreamState> state = requests_.stream(id.get_int());
  if (!state) throw engine::script_error("not existed instance");
  std::lock_guard<std::mutex> lock(state->readMutex());
  std::optional<std::string> lines;
  try {
    lines = read(*state);
  } catch (const std::exception& e) {
    throw engine::script_error(e.what());
  }
  if (lines) return value(std::move(*lines));
  requests_.remove(id.get_int());
  return value::null();
}

void Net::freeResources() { requests_.cancelAll(); }

value Net::readLine(value id) {
  return readStream(id, [](StreamState& state) { return state.nextLine(); });
}

value Net::readLines(value id) {
  return readStream(id, [](StreamState& state) { return state.nextLines(kLineBatchBytes); });
}

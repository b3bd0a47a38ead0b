/*
 * Serves the publish and records routes over shared per-topic state guarded by mutex_. A publish
 * is counted first, then checkRequest checks headers, date and signature. Next the XML body is
 * parsed and unpacked, the refusal marker and scripted fault topics are answered, and otherwise
 * the payload is stored and handed to the optional spool. records reads that same state and
 * returns it as JSON. Ids come from one counter with its own mutex.
 */
#include "MqService.h"

#include <openssl/evp.h>
#include <openssl/md5.h>

#include <cstdio>
#include <ctime>
#include <nlohmann/json.hpp>
#include <thread>

#include "MqRequestCheck.h"
#include "System.Net.MQ/MessageXml.h"

namespace mq_service {

namespace {

const char* const kNamespace = "http://mq.aliyuncs.com/doc/v1";

// The request id goes in unescaped because nextId yields only a fixed prefix and hex digits.
void answerError(httplib::Response& res, int status, const std::string& code, const std::string& message,
                 const std::string& requestId) {
  using mq::http::sdk::xmlEscape;
  res.status = status;
  res.set_header("x-mq-request-id", requestId);
  res.set_content(std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Error xmlns=\"") + kNamespace +
                      "\"><Code>" + xmlEscape(code) + "</Code><Message>" + xmlEscape(message) +
                      "</Message><RequestId>" + requestId + "</RequestId><HostId>http://127.0.0.1</HostId></Error>",
                  "text/xml;charset=UTF-8");
}

// Upper-case hex with two characters per digest byte, so 32 for MD5.
std::string md5Hex(const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(text.data(), text.size(), digest, &n, EVP_md5(), nullptr);
  std::string hex;
  char b[3];
  for (unsigned i = 0; i < n; ++i) std::snprintf(b, sizeof b, "%02X", digest[i]), hex += b;
  return hex;
}

bool dateIsRecent(const std::string& date) {
  std::tm tm{};
  // The whole string must match the RFC 1123 form with "GMT", since trailing characters fail.
  // timegm reads the fields as UTC, and up to 900 seconds of difference either way passes.
  const char* end = strptime(date.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &tm);
  if (!end || *end) return false;
  std::time_t sent = timegm(&tm);
  return std::labs(long(std::time(nullptr) - sent)) <= 15 * 60;
}

std::string base64(const std::string& bytes) {
  // Sized as in hmacSha1Base64: four characters per three bytes plus EVP_EncodeBlock's NUL, which
  // the resize removes.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&out[0]),
                          reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()));
  out.resize(size_t(n));
  return out;
}

}  // namespace

MqService::MqService(Credentials credentials, std::chrono::milliseconds delay)
    : credentials_(std::move(credentials)), delay_(delay) {}

std::string MqService::nextId() {
  std::lock_guard<std::mutex> lock(idMutex_);
  char id[40];
  // Request ids and message ids share this counter, so no two are equal. The first id is
  // "5F3C000000000001".
  std::snprintf(id, sizeof id, "5F3C%012llX", ++counter_);
  return id;
}

void MqService::install(httplib::Server& server) {
  server.Post(R"(/topics/([^/]+)/messages)",
              [this](const httplib::Request& req, httplib::Response& res) { publish(req, res, req.matches[1]); });
  server.Get("/records", [this](const httplib::Request& req, httplib::Response& res) { records(req, res); });
}

bool MqService::checkRequest(const httplib::Request& req, httplib::Response& res) {
  const std::string requestId = nextId();
  auto refuse = [&](int status, const std::string& code, const std::string& message) {
    answerError(res, status, code, message, requestId);
    return false;
  };
  // Content-Length must equal the size of the body actually received.
  const std::pair<const char*, std::string> exact[] = {
      {"Content-Type", "text/xml;charset=UTF-8"},
      {"x-mq-version", "2015-06-06"},
      {"Content-Length", std::to_string(req.body.size())},
  };
  for (const auto& [name, want] : exact)
    if (req.get_header_value(name) != want)
      return refuse(400, "InvalidArgument", std::string("The header ") + name + " is missing or wrong.");
  if (req.get_header_value("Host").empty()) return refuse(400, "InvalidArgument", "The header Host is missing.");
  std::string connection = req.get_header_value("Connection");
  // strcasecmp, so "Keep-Alive" passes too.
  if (strcasecmp(connection.c_str(), "keep-alive") != 0)
    return refuse(400, "InvalidArgument", "The header Connection is missing or wrong.");
  if (!dateIsRecent(req.get_header_value("Date")))
    return refuse(403, "RequestTimeTooSkewed", "The Date header is not an RFC 1123 date near the server time.");

  const std::string auth = req.get_header_value("Authorization");
  const std::string prefix = "MQ " + credentials_.accessId + ":";
  // The shape is checked first, then the id, and the signature is computed only when the id
  // matches.
  if (auth.compare(0, 3, "MQ ") != 0 || auth.find(':') == std::string::npos)
    return refuse(403, "InvalidAuthorization", "The Authorization header is not MQ id:signature.");
  if (auth.compare(0, prefix.size(), prefix) != 0)
    return refuse(403, "InvalidAccessKeyId", "The access key id you provided does not exist.");
  if (auth.substr(prefix.size()) != serviceSignature(credentials_.accessKey, req))
    return refuse(403, "SignatureDoesNotMatch",
                  "The request signature we calculated does not match the signature you provided.");
  return true;
}

void MqService::publish(const httplib::Request& req, httplib::Response& res, const std::string& topic) {
  int attempt;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Counted before any check, so refused publishes count too. For flaky-5xx, attempt 1 gets 503
    // and attempt 2 stores.
    attempt = ++topics_[topic].attempts;
    // Requests over one kept-alive connection share a port and count once.
    topics_[topic].clientPorts.insert(req.remote_port);
  }
  if (!checkRequest(req, res)) return;

  auto doc = mq::http::sdk::parseXmlDocument(req.body);
  std::string payload, reason;
  if (!doc || doc->root != "Message" || !doc->fields.count("MessageBody"))
    return answerError(res, 400, "InvalidArgument", "The body is not a Message document.", nextId());
  if (!unpackBody(doc->fields["MessageBody"], payload, reason))
    return answerError(res, 400, "InvalidMessageBody", reason, nextId());

  // Checked before the fault topics, so a marked payload is refused on every topic.
  if (!refuseMarker_.empty() && payload.find(refuseMarker_) != std::string::npos)
    return answerError(res, 400, "MessageRejected", "The message was rejected.", nextId());
  if (topic == "fault-4xx") return answerError(res, 404, "TopicNotExist", "The topic you provided does not exist.", nextId());
  if (topic == "fault-5xx" || (topic == "flaky-5xx" && attempt % 2 == 1))
    return answerError(res, 503, "ServiceUnavailable", "The service is busy, try again later.", nextId());
  if (topic == "fault-notxml") {
    res.status = 502;
    res.set_content("Bad Gateway: the queue is not reachable", "text/plain");
    return;
  }
  if (topic == "fault-drop") {
    // Promise a body, then end the connection before sending any of it.
    res.set_content_provider(64, "text/xml", [](size_t, size_t, httplib::DataSink&) { return false; });
    return;
  }
  // A prefix match, so "fault-delay-2" also waits, before the message is stored.
  if (topic.rfind("fault-delay", 0) == 0) std::this_thread::sleep_for(delay_);

  Record record;
  record.instance = req.get_param_value("ns");
  record.tag = doc->fields.count("MessageTag") ? doc->fields["MessageTag"] : "";
  record.payload = std::move(payload);
  record.id = nextId();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Stored before the spool and the reply, so /records lists it even when spooling fails.
    topics_[topic].messages.push_back(record);
  }
  // The queue took the message; a consumer that fails to store it is its
  // own fault, reported here, not the sender's.
  std::string spoolError;
  // A spool failure is only logged, and the answer stays 201.
  if (spool_ && !spool_->take(record.payload, spoolError)) std::fprintf(stderr, "mq-service: %s\n", spoolError.c_str());
  res.status = 201;
  res.set_header("x-mq-request-id", record.id);
  res.set_content(std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Message xmlns=\"") + kNamespace +
                      "\"><MessageId>" + record.id + "</MessageId><MessageBodyMD5>" +
                      md5Hex(doc->fields["MessageBody"]) + "</MessageBodyMD5></Message>",
                  "text/xml;charset=UTF-8");
}

void MqService::records(const httplib::Request& req, httplib::Response& res) {
  // An unknown or missing topic answers zeros and an empty list, not an error.
  nlohmann::json out = {{"attempts", 0}, {"connections", 0}, {"messages", nlohmann::json::array()}};
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = topics_.find(req.get_param_value("topic"));
    if (it != topics_.end()) {
      out["attempts"] = it->second.attempts;
      out["connections"] = it->second.clientPorts.size();
      for (const auto& m : it->second.messages)
        out["messages"].push_back({{"id", m.id}, {"instance", m.instance}, {"tag", m.tag}, {"payload", base64(m.payload)}});
    }
  }
  res.set_content(out.dump(), "application/json");
}

}  // namespace mq_service

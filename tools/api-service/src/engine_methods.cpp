#include "engine_methods.h"

#include <sys/stat.h>

#include <chrono>
#include <stdexcept>

#include "System.Security.Cryptopp/FileDigest.h"
#include "json_message.h"

namespace api_service {
namespace {

std::string substitute(std::string text, const std::string& marker, const std::string& value) {
  for (size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + value.size()))
    text.replace(at, marker.size(), value);
  return text;
}

// The configuration is a JSON object whose values are texts; the data file
// may write a value as JSON, which is turned into its text here. Entries
// naming the content service ("${CONTENT}") are left out when it has no
// address: a client must not reach for a server nobody started.
std::string online_config_text(const nlohmann::json& config, const Addresses& addresses) {
  static const std::string content_marker = "${CONTENT}";
  nlohmann::json out = nlohmann::json::object();
  for (const auto& [key, v] : config.items()) {
    std::string text = v.is_string() ? v.get<std::string>() : v.dump();
    if (text.find(content_marker) != std::string::npos) {
      if (addresses.content.empty()) continue;
      text = substitute(text, content_marker, addresses.content);
    }
    out[key] = with_addresses(text, addresses);
  }
  return out.dump();
}

// The update offer. With a "package" (a file path), its "sha" (the hex
// SHA-256 the updater checks the download against) and "fileSize" (in
// kilobytes, rounded up) come from that file as it is at the call, so a
// test can build the package after the service started.
nlohmann::json update_offer(nlohmann::json offer) {
  if (!offer.contains("package")) return offer;
  const std::string package = offer["package"].get<std::string>();
  offer.erase("package");
  struct stat st {};
  const std::string sha = System::Security::sha256OfFile(package);
  if (sha.empty() || ::stat(package.c_str(), &st) != 0)
    throw std::runtime_error("the update package " + package + " cannot be read");
  offer["sha"] = sha;
  offer["fileSize"] = (static_cast<long long>(st.st_size) + 1023) / 1024;
  return offer;
}

}  // namespace

std::string with_addresses(std::string text, const Addresses& addresses) {
  return substitute(substitute(std::move(text), "${CONTENT}", addresses.content), "${SELF}", addresses.self);
}

void add_engine_methods(MethodTable& table, const nlohmann::json& data, const Addresses& addresses) {
  const std::string config = online_config_text(data.at("OnlineConfig").at("config"), addresses);
  // "status" refuses every request with that status (a configuration
  // service in trouble); "delayMs" answers that much later (a slow one).
  const int refused = data.at("OnlineConfig").value("status", 0);
  const std::chrono::milliseconds delay(data.at("OnlineConfig").value("delayMs", 0));
  table.add_unary("appApi.Engine.OnlineConfig", [config, refused, delay](const auto&, google::protobuf::Message& reply,
                                                                          const auto&) {
    UnaryReply answer;
    answer.delay = delay;
    if (refused) answer.status = {refused, "the online configuration is not available"};
    else fill_reply(reply, {{"config", config}});
    return answer;
  });

  const nlohmann::json update = data.at("CheckUpdate");
  table.add_unary("appApi.Engine.CheckUpdate", [update](const auto&, google::protobuf::Message& reply, const auto&) {
    fill_reply(reply, update_offer(update));
    return UnaryReply{};
  });

  // "offsetSeconds" in the data file sets the service's clock apart from
  // the machine's, as a client's clock may be.
  const long long offset = data.value("GetTimestamp", nlohmann::json::object()).value("offsetSeconds", 0LL);
  table.add_unary("appApi.Engine.GetTimestamp", [offset](const auto&, google::protobuf::Message& reply, const auto&) {
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
    fill_reply(reply, {{"timestamp", std::to_string(now.count() + offset)}});
    return UnaryReply{};
  });
}

}  // namespace api_service

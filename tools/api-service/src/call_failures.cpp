/*
 * Reads "CallFails" from the data, checks each entry, and swaps the named appApi.Engine handler
 * for a wrapper. The wrapper counts down a counter of its own and answers with the configured
 * status while the count lasts, then hands every later call to the handler it replaced. Each entry
 * is checked in full before its handler is swapped, so a bad entry throws out of
 * add_call_failures.
 */
#include "call_failures.h"

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

namespace api_service {

namespace {

constexpr int kDefaultStatus = 13;  // INTERNAL

// A method's entry: a count (failing with 13), or {"count": N, "status": S}.
std::pair<long long, int> failures_of(const std::string& name, const nlohmann::json& entry) {
  // A bare entry is the count itself and fails with 13; an object names count and optionally
  // status.
  const bool whole = entry.is_object();
  const nlohmann::json count = whole ? entry.value("count", nlohmann::json()) : entry;
  const nlohmann::json status = whole ? entry.value("status", nlohmann::json(kDefaultStatus)) : nlohmann::json(kDefaultStatus);
  // The entry's size must equal the number of known keys it holds: {"count": 2, "extra": 1} has
  // size 2 against 1 known key and throws.
  if (whole && entry.size() != entry.count("count") + entry.count("status"))
    throw std::runtime_error("\"CallFails\" of " + name + " holds a key other than count and status");
  // An object without "count" yields null here, which is no integer and throws.
  if (!count.is_number_integer() || count.get<long long>() < 0)
    throw std::runtime_error("\"CallFails\" of " + name + " is no count");
  // Status 0 (OK) and anything above 16 are rejected.
  if (!status.is_number_integer() || status.get<long long>() < 1 || status.get<long long>() > 16)
    throw std::runtime_error("\"CallFails\" of " + name + " has no failing gRPC status (1 to 16)");
  return {count.get<long long>(), status.get<int>()};
}

}  // namespace

void add_call_failures(MethodTable& table, const nlohmann::json& data) {
  const nlohmann::json fails = data.value("CallFails", nlohmann::json::object());
  if (!fails.is_object()) throw std::runtime_error("\"CallFails\" is not an object of method names and counts");
  for (const auto& [name, entry] : fails.items()) {
    const std::string full = "appApi.Engine." + name;
    // The handler must already be in the table; an empty handler means the name is unknown.
    UnaryHandler answer = table.unary_handler(full);
    if (!answer) throw std::runtime_error("\"CallFails\" names " + name + ", which is no method of appApi.Engine");
    const auto [count, status] = failures_of(name, entry);
    auto left = std::make_shared<std::atomic<long long>>(count);
    table.add_unary(full, [answer, left, name, status = status](const google::protobuf::Message& request,
                                                                google::protobuf::Message& reply,
                                                                const RequestHeaders& headers) {
      // fetch_sub returns the value before the decrement: with a count of 2 the first two calls
      // see 2 and 1 and fail, the third sees 0 and is answered. A count of 0 never fails.
      if (left->fetch_sub(1) > 0) return UnaryReply{{status, name + " fails on purpose"}};
      return answer(request, reply, headers);
    });
  }
}

}  // namespace api_service

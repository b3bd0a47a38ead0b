/*
 * Connects the script object "MsgQueue" to an HttpProducer. create reads the settings object from
 * the page once, and the constructor builds the producer from those settings. send packs and
 * publishes the bytes in the options, blocking until the publish ends. It then raises "success" or
 * "error" on the options object and returns whether the record was sent.
 */
#include "MsgQueue/MsgQueue.h"

#include "MsgQueue/HttpProducer.h"

MsgQueue::Settings MsgQueue::readSettings(const engine::value& settings) {
  Settings s;
  // Each key is read as text, so a missing key yields whatever to_string gives for an absent item.
  auto text = [&](const char* key) { return settings.get_item(key).to_string(); };
  s.endpoint = text("endpoint");
  s.accessKey = text("accessKey");
  s.secretKey = text("secretKey");
  s.topic = text("topic");
  s.instanceID = text("instanceID");
  s.tag = text("tag");
  // A time-out of zero or less would mean none: a dead queue could then hold
  // a worker for ever.
  engine::value timeout = settings.get_item("sendTimeout");
  if (timeout.is_int() && timeout.get_int() > 0) s.sendTimeout = std::chrono::milliseconds(timeout.get_int());
  return s;
}

MsgQueue::MsgQueue(const Settings& settings)
    : settings_(settings),
      producer_(std::make_unique<HttpProducer>(settings.endpoint, settings.accessKey, settings.secretKey,
                                               settings.topic, settings.instanceID, settings.sendTimeout)) {}

MsgQueue::~MsgQueue() = default;

engine::value MsgQueue::create(const engine::value* argv) {
  // argv[0] is the settings object. The factory registers exactly one argument.
  return engine::value::make_asset(new MsgQueue(readSettings(argv[0])));
}

const engine::om::passport_t& MsgQueue::passport() {
  static const engine::om::passport_t p =
      runtime::scriptObjectPassport(engine::om::passport_builder<MsgQueue>("MsgQueue").method("send", &MsgQueue::send));
  return p;
}

engine::value MsgQueue::send(const engine::value& options) {
  engine::value data = options.get_item("data");
  if (!data.is_bytes()) {
    runtime::raise(life(), options, "error", engine::value::symbol("data require byte type."), engine::value(-1));
    return engine::value(false);
  }
  // A caller that met a time-out may allow this send longer than the rest.
  engine::value timeout = options.get_item("timeout");
  // A positive integer "timeout" in the options overrides the settings' limit for this send only.
  // Zero, a negative number or a non-integer falls back to settings_.sendTimeout.
  const auto limit = timeout.is_int() && timeout.get_int() > 0 ? std::chrono::milliseconds(timeout.get_int())
                                                               : settings_.sendTimeout;
  const auto& payload = data.bytes();
  bool sent = producer_->publishPacked(payload.data(), payload.size(), settings_.tag, limit);
  // Success is raised with 0 and 0. Failure is raised with the producer's last error text and -1.
  if (sent) runtime::raise(life(), options, "success", engine::value(0), engine::value(0));
  else runtime::raise(life(), options, "error", engine::value::symbol(producer_->lastError()), engine::value(-1));
  return engine::value(sent);
}


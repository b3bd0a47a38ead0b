/*
 * Script object over RecordSender. create loads the proto definitions used to turn script objects
 * into record bytes, and open gives the sender its folder, producer and event callbacks. push
 * serializes a record and hands it to the sender, which refuses it until opened. Sender events
 * reach script through runtime::raise with the object's life token and its options object, under
 * the names "settled", "damaged" and "error". The remaining methods query or steer the sender.
 */
#include "record-queue/RecordQueue.h"

#include <cmath>
#include <stdexcept>

#include "MsgQueue/HttpProducer.h"
#include "MsgQueue/MsgQueue.h"
#include "net-asset/ScriptObjectPairs.h"
#include "runtime/ScriptPath.h"

using engine::value;

// argv[0] is enumerated as the proto directory; when loading fails, the throw happens after the
// asset value already owns the queue.
value RecordQueue::create(const value* argv) {
  value object;
  auto* queue = new RecordQueue();
  object = value::make_asset(queue);  // the value's reference frees it on failure
  if (!queue->loader_.load(ScriptObjectPairs::enumerate(argv[0])))
    throw engine::script_error("load proto directory failed.");
  return object;
}

const engine::om::passport_t& RecordQueue::passport() {
  // Exposes six methods to script; the passport is built once, on first use.
  static const engine::om::passport_t p = runtime::scriptObjectPassport(engine::om::passport_builder<RecordQueue>("RecordQueue")
                                                                            .method("open", &RecordQueue::open)
                                                                            .method("push", &RecordQueue::push)
                                                                            .method("sendFront", &RecordQueue::sendFront)
                                                                            .method("pending", &RecordQueue::pending)
                                                                            .method("sending", &RecordQueue::sending)
                                                                            .method("close", &RecordQueue::close));
  return p;
}

value RecordQueue::open(value options) {
  // The folder must both resolve through scriptPath to a non-empty path and be a string in
  // options; anything else throws.
  const auto folder = options.is_object() ? runtime::scriptPath(options.get_item("folder")) : std::nullopt;
  if (!folder || folder->empty() || !options.get_item("folder").is_string())
    throw engine::script_error("RecordQueue.open: the folder must be a text");
  record_queue::RecordSender::Account account;
  account.folder = *folder;
  // A trailing slash is added because the sender joins folder and file name by plain
  // concatenation.
  if (account.folder.back() != '/') account.folder += '/';
  account.keepSentRecords = options.get_item("debugCopies").get_bool();
  // serverOffset is read in seconds and rounded to the nearest one; non-numbers and NaN or
  // infinite values leave the account default.
  const value offset = options.get_item("serverOffset");
  if (offset.is_number() && std::isfinite(offset.get_double()))
    account.serverOffset = std::chrono::seconds(std::llround(offset.get_double()));
  const value settings = options.get_item("settings");
  // Without settings no producer is set, so records are queued and saved but never sent.
  if (settings.is_object()) {
    const auto s = MsgQueue::readSettings(settings);
    account.producer = std::make_shared<HttpProducer>(s.endpoint, s.accessKey, s.secretKey, s.topic, s.instanceID,
                                                      s.sendTimeout);
    account.tag = s.tag;
    account.sendTimeout = s.sendTimeout;
  }
  const auto life = ScriptObject::life();
  record_queue::RecordSender::Events events;
  // On success, settled passes the record bytes only when the sender kept them, otherwise null; on
  // failure it passes the error text as a symbol.
  events.settled = [life, options](bool sent, const std::string& error, const std::string& record) {
    runtime::raise(life, options, "settled", value(sent),
                   sent ? (record.empty() ? value::null() : value::make_bytes(record.data(), record.size()))
                        : value::symbol(error));
  };
  // The map reports the damaged path, the kept-aside copy (empty when copying failed), and the
  // numbers of records recovered and lost.
  events.damaged = [life, options](const record_queue::RecordSender::Damage& d) {
    runtime::raise(life, options, "damaged",
                   value::make_map({{"path", d.path},
                                    {"aside", d.aside},
                                    {"recovered", int(d.recovered)},
                                    {"lost", int(d.lost)}}),
                   value(0));
  };
  events.error = [life, options](const std::string& text) {
    runtime::raise(life, options, "error", value::symbol(text), value(-1));
  };
  // Opening again first closes the previous session, saving its queue.
  sender_.open(std::move(account), std::move(events));
  return value(true);
}

value RecordQueue::push(value record) {
  if (!record.is_object()) return value(false);
  // Built as message type kRecordType from the loaded protos; a record that cannot be built or
  // serializes to no bytes is refused with false.
  auto message = ProtoLoader::createMessage(&loader_, kRecordType, record);
  std::string bytes;
  // Partial, as the page's conversion was: required fields are the
  // writer's business
  if (message) message->SerializePartialToString(&bytes);
  if (bytes.empty()) return value(false);
  // A numeric version sets the server clock offset used for the file's saved-at time, before the
  // record is queued.
  const value version = record.get_item("version");
  if (version.is_number() && std::isfinite(version.get_double()))
    sender_.setServerTime(std::llround(version.get_double()));
  return value(sender_.push(std::move(bytes)));
}

value RecordQueue::sendFront() { return value(sender_.sendFront()); }
value RecordQueue::pending() { return value(int(sender_.pending())); }
value RecordQueue::sending() { return value(sender_.sending()); }

value RecordQueue::close() {
  sender_.close();
  return value::null();
}

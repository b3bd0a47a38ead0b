// The script object "RecordQueue" ("RecordQueue_create"(message
// definitions)): the learning records of the logged-in account. The page
// hands each record over once (push); converting it to
// "mqComsumerV1.Record" bytes, keeping it in the account's queue file and
// sending it happen here (RecordSender.h).
//
//   open({folder, settings, debugCopies, serverOffset, settled, damaged, error})
//     folder: the account folder ending with "/"; settings: the message
//     queue's ("MQ_create"'s) or null, then records are kept and not sent;
//     events: "settled"(true, the record's bytes when debugCopies, else
//     null) or "settled"(false, error text) after each send; "damaged"
//     ({path, aside, recovered, lost}, 0) before open() returns when the
//     file was damaged; "error"(text, -1) when the file cannot be written.
//   push(record) -> true, or false when it converts to no bytes or no
//     account is open (nothing queued). The record's "version" (the
//     service's clock in seconds) keeps the file's "last_save_time" on the
//     service's clock.
//   sendFront() -> whether the oldest record started, paused or not.
//   pending() -> records waiting; sending() -> whether one is in flight.
//   close(): saves; the account is closed.
#pragma once

#include "engine/asset.h"
#include "net-asset/ProtoLoader.h"
#include "record-queue/RecordSender.h"
#include "runtime/ScriptObject.h"

class RecordQueue : public engine::om::asset<RecordQueue>, public runtime::ScriptObject {
 public:
  static constexpr const char* kRecordType = "mqComsumerV1.Record";

  static engine::value create(const engine::value* argv);
  static const engine::om::passport_t& passport();
  ~RecordQueue() override { destroy(); }

  engine::value open(engine::value options);
  engine::value push(engine::value record);
  engine::value sendFront();
  engine::value pending();
  engine::value sending();
  engine::value close();

 private:
  RecordQueue() = default;
  void freeResources() override { sender_.close(); }

  ProtoLoader loader_;
  record_queue::RecordSender sender_;
};

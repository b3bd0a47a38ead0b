// Grpc: the script object through which pages call the service's gRPC
// methods (created by the window function "Grpc_create"). Message types,
// value conversion and the request signature come from NetAsset; channel,
// calls and the stream from the object's GrpcHelper; events go out through
// runtime::raise.
#pragma once

#include <memory>
#include <mutex>

#include "net-asset/NetAsset.h"
#include "runtime/ScriptObject.h"
#include "engine/asset.h"
#include "grpc-bridge/grpc_helper.h"

class Grpc : public NetAsset, public runtime::ScriptObject {
 public:
  // "Grpc_create"(protos): protos maps .proto file names to their texts.
  // Throws engine::script_error with "create instance failed." or
  // "load proto directory failed.".
  static engine::value create(const engine::value* argv);

  static const engine::om::passport_t& passport();
  const engine::om::passport_t* get_passport() const override { return &passport(); }

  engine::value connect(engine::value options);
  engine::value getStatus();
  engine::value initStream(engine::value options);
  engine::value reconnect(engine::value options);
  engine::value sendStream(engine::value options);
  engine::value closeStream(engine::value options);
  engine::value request(engine::value options);
  engine::value cancel(engine::value id);
  engine::value requestFinished();

 protected:
  ~Grpc() override;

 private:
  Grpc();
  std::shared_ptr<GrpcHelper> helper() const;  // null after destroy
  void freeResources() override;  // shuts the helper down

  mutable std::mutex helperMutex_;
  std::shared_ptr<GrpcHelper> helper_;
};

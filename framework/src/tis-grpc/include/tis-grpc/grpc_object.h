// Grpc: the script object through which pages call the service's gRPC
// methods (created by the window function "Grpc_create"). Message types,
// value conversion and the request signature come from NetAsset; channel,
// calls and the stream from the object's GrpcHelper; events go out through
// runtime::raise.
#pragma once

#include <memory>
#include <mutex>

#include "net-asset/NetAsset.h"
#include "runtime/ScriptEvents.h"
#include "sciter/asset.h"
#include "tis-grpc/grpc_helper.h"

class Grpc : public NetAsset {
 public:
  // "Grpc_create"(protos): protos maps .proto file names to their texts.
  // Throws sciter::script_error with "create instance failed." or
  // "load proto directory failed.".
  static sciter::value create(const sciter::value* argv);

  static const sciter::om::passport_t& passport();
  const sciter::om::passport_t* get_passport() const override { return &passport(); }

  sciter::value connect(sciter::value options);
  sciter::value getStatus();
  sciter::value initStream(sciter::value options);
  sciter::value reconnect(sciter::value options);
  sciter::value sendStream(sciter::value options);
  sciter::value closeStream(sciter::value options);
  sciter::value request(sciter::value options);
  sciter::value cancel(sciter::value id);
  sciter::value requestFinished();
  sciter::value destroy();

 protected:
  ~Grpc() override;

 private:
  Grpc();
  std::shared_ptr<GrpcHelper> helper() const;  // null after destroy
  void shutdownHelper();

  // Shared with pending calls and stream callbacks: once the object is
  // destroyed or released, nothing more reaches its scripts.
  runtime::LifeToken life_ = runtime::ObjectLife::make();
  mutable std::mutex helperMutex_;
  std::shared_ptr<GrpcHelper> helper_;
};

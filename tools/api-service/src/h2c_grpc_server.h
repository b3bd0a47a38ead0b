// gRPC over cleartext HTTP/2 (prior knowledge) on loopback, written on
// libnghttp2 so that replies go out exactly as the real service sends them:
// "grpc-encoding: zstdcompressor", the compressed flag set and the codec's
// transformation applied. A stock grpc++ server cannot produce that form.
#pragma once

#include "method_table.h"

namespace api_service {

class H2cGrpcServer {
 public:
  explicit H2cGrpcServer(const MethodTable& methods) : methods_(methods) {}
  ~H2cGrpcServer();
  H2cGrpcServer(const H2cGrpcServer&) = delete;
  H2cGrpcServer& operator=(const H2cGrpcServer&) = delete;

  // Binds 127.0.0.1:port (0 picks a free port) and returns the bound port.
  int listen(int port);
  // Accepts connections until the process ends; each connection runs on a
  // thread of its own.
  void serve();

 private:
  const MethodTable& methods_;
  int listen_fd_ = -1;
};

}  // namespace api_service

// gRPC over cleartext HTTP/2 (prior knowledge) on loopback, written on
// libnghttp2 so that replies go out exactly as the real service sends them:
// "grpc-encoding: zstdcompressor", the compressed flag set and the codec's
// transformation applied. A stock grpc++ server cannot produce that form.
//
// One thread serves every connection from one poll loop, so no client can
// make the service need threads, and the number of connections is bounded
// by the file-descriptor limit.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>

#include "connection.h"
#include "method_table.h"

namespace api_service {

struct ServerOptions {
  size_t max_connections = 256;  // lowered to what the file-descriptor limit allows
  std::chrono::milliseconds idle_timeout{60 * 1000};
  // Request and reply bytes held for all connections together; past it, a
  // connection that holds bytes reads nothing more until it holds none.
  size_t memory_budget = size_t(128) << 20;
  int stop_fd = -1;  // when set, serving ends once this descriptor reaches its end
  ConnectionLimits limits;
};

class H2cGrpcServer {
 public:
  H2cGrpcServer(const MethodTable& methods, const ServerOptions& options);
  ~H2cGrpcServer();
  H2cGrpcServer(const H2cGrpcServer&) = delete;
  H2cGrpcServer& operator=(const H2cGrpcServer&) = delete;

  // Binds 127.0.0.1:port (0 picks a free port) and returns the bound port.
  int listen(int port);
  // Serves until the stop descriptor closes (or forever without one).
  void serve();

 private:
  void accept_pending();
  void admit(int fd);
  void seat_speakers();
  void seat(int fd);
  size_t count_if(const std::function<bool(const Connection&)>& which) const;
  bool evict_silent_connection();
  bool evict_idle_connection();
  bool evict_stalled_connection();
  void share_memory_budget();
  void close_idle_connections();
  int poll_timeout_ms() const;

  const MethodTable& methods_;
  ServerOptions options_;
  int listen_fd_ = -1;
  int spare_fd_ = -1;  // given up to accept and refuse a client when no descriptor is left
  Clock::time_point accept_paused_until_{};
  std::map<int, std::unique_ptr<Connection>> connections_;
};

}  // namespace api_service

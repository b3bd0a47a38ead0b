// GrpcHelper: the gRPC client behind one Grpc script object. One channel,
// one completion queue with its own polling thread for asynchronous unary
// calls, and at most one bidirectional stream with its reader thread.
//
// Calls go through grpc::GenericStub over ByteBuffers: the service answers
// in "zstdcompressor", which the stock core does not know and passes up
// still compressed, so replies are decoded here before they are parsed
// (a typed stub would parse the compressed bytes as a message).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <grpcpp/channel.h>
#include <grpcpp/support/status.h>

#include "grpc-bridge/metadata.h"

namespace google::protobuf {
class Message;
}

class GrpcHelper {
 public:
  using UnaryDone = std::function<void(const grpc::Status&)>;
  using StreamMessage = std::function<void(google::protobuf::Message&)>;
  using StreamStatus = std::function<void(const grpc::Status&)>;

  static constexpr int64_t kDefaultTimeoutMs = 16777215;  // 2^24 - 1
  // Replies are refused when they decode to more than the receive limit.
  static constexpr size_t kMaxReceiveSize = 4 * 1024 * 1024;
  // closeStream waits this long for the server to end the stream after the
  // client's half-close before it cancels the call.
  static constexpr int kStreamCloseGraceMs = 5000;

  GrpcHelper();
  ~GrpcHelper();  // shutdown()
  GrpcHelper(const GrpcHelper&) = delete;
  GrpcHelper& operator=(const GrpcHelper&) = delete;

  // Opens an insecure channel to "host:port" and waits up to 5 s for it to
  // be ready; keeps it only then (an older channel stays otherwise).
  bool connect(const std::string& target);
  // Connectivity state (0 idle .. 4 shutdown); 0 without a channel.
  int getState();
  bool waitForConnected(int64_t timeoutMs);
  // Deadline span of later unary calls; negative or 0 means already past.
  void setTimeout(int64_t ms);
  int64_t timeout() const { return timeout_.load(); }

  // The call starts now; onDone runs once on the polling thread with the
  // call's status (response filled when it is OK). The caller keeps both
  // messages alive until then. Throws std::invalid_argument for illegal
  // headers and std::length_error for a request of 2 GiB or more, before
  // anything is sent (callBlocking too). The deadline is timeoutMs from now,
  // or the helper's timeout when none is given.
  void callAsync(const std::string& method, const HeaderMap& headers, const google::protobuf::Message& request,
                 google::protobuf::Message* response, UnaryDone onDone,
                 std::optional<int64_t> timeoutMs = std::nullopt);
  grpc::Status callBlocking(const std::string& method, const HeaderMap& headers,
                            const google::protobuf::Message& request, google::protobuf::Message* response,
                            std::optional<int64_t> timeoutMs = std::nullopt);

  // Opens the stream (closing an open one first); messages arrive in the
  // one response message, refilled per read, on the reader thread; the
  // final status once at the end. False when the channel is not ready or
  // after shutdown.
  bool initStream(const std::string& method, const HeaderMap& headers,
                  std::unique_ptr<google::protobuf::Message> response, StreamMessage onMessage,
                  StreamStatus onStatus);
  bool sendStream(const google::protobuf::Message& message);
  // Half-closes the stream and waits until its reader has ended.
  bool closeStream();

  // Every started call (asynchronous or blocking) has finished.
  bool allRequestsFinished() const;

  // Closes the stream, cancels pending calls (their onDone still runs once,
  // with CANCELLED) and ends the polling thread. Idempotent.
  void shutdown();

 private:
  struct Queue;
  struct AsyncCall;
  struct Stream;

  std::shared_ptr<grpc::Channel> channel() const;
  void setDeadline(grpc::ClientContext& context, std::optional<int64_t> timeoutMs) const;
  static void poll(std::shared_ptr<Queue> q);
  static void readStream(std::shared_ptr<Stream> s);
  static void endStream(Stream& s, bool cancelAtOnce);

  mutable std::mutex channelMutex_;
  std::shared_ptr<grpc::Channel> channel_;
  std::atomic<int64_t> timeout_{kDefaultTimeoutMs};

  std::mutex streamMutex_;  // guards stream_ (the pointer, not the stream) and streamsEnded_
  std::shared_ptr<Stream> stream_;
  bool streamsEnded_ = false;  // shutdown ran: no stream opens any more

  std::shared_ptr<Queue> queue_;
  std::thread poller_;
  std::once_flag shutdownOnce_;
};

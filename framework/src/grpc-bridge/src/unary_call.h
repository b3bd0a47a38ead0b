// One generic unary call (ByteBuffer in and out) on a completion queue,
// like grpc::GenericStub's, but receiving the status code as a plain integer:
// gRPC's own status operation stores a peer's code in its enum and makes a
// typed status of it even when the code lies outside the enum's range (99),
// which C++ does not allow. Here such a code is read as 2 (UNKNOWN) first.
#pragma once

#include <string>

#include <grpcpp/channel.h>
#include <grpcpp/client_context.h>
#include <grpcpp/completion_queue.h>
#include <grpcpp/impl/call_op_set.h>
#include <grpcpp/support/byte_buffer.h>
#include <grpcpp/support/status.h>

namespace unary_call {

// The integer status code as it came from the peer, and the typed status
// made from it.
class RecvStatus {
 public:
  RecvStatus();
  ~RecvStatus();
  RecvStatus(const RecvStatus&) = delete;
  RecvStatus& operator=(const RecvStatus&) = delete;

  void ClientRecvStatus(grpc::Status* status) { status_ = status; }

 protected:
  // The operation interface that grpc::internal::CallOpSet expects.
  void AddOp(grpc_op* ops, size_t* nops);
  void FinishOp(bool* ok);
  void SetInterceptionHookPoint(grpc::internal::InterceptorBatchMethodsImpl* methods);
  void SetFinishInterceptionHookPoint(grpc::internal::InterceptorBatchMethodsImpl* methods);
  void SetHijackingState(grpc::internal::InterceptorBatchMethodsImpl* methods);

 private:
  bool hijacked_ = false;
  grpc::Status* status_ = nullptr;
  int code_ = 0;  // written by the core through a grpc_status_code pointer
  grpc_slice message_;
  const char* debugError_ = nullptr;
  grpc::internal::MetadataMap trailers_;
};

using Ops = grpc::internal::CallOpSet<grpc::internal::CallOpSendInitialMetadata, grpc::internal::CallOpSendMessage,
                                      grpc::internal::CallOpClientSendClose,
                                      grpc::internal::CallOpRecvInitialMetadata,
                                      grpc::internal::CallOpRecvMessage<grpc::ByteBuffer>, RecvStatus>;

// Starts the call; `tag` comes out of `cq` when it has ended, with `reply`
// (invalid when no complete message arrived) and `status` filled. `ops`,
// `context`, `reply` and `status` must stay alive until then.
void start(grpc::Channel& channel, const std::string& method, grpc::ClientContext& context,
           const grpc::ByteBuffer& request, grpc::ByteBuffer* reply, grpc::Status* status, grpc::CompletionQueue& cq,
           Ops& ops, void* tag);

}  // namespace unary_call

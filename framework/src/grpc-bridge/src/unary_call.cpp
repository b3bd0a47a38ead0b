/*
 * Runs one generic unary call on a completion queue, using a CallOpSet whose status operation is
 * RecvStatus, which reads the peer's code as an int. A friend specialisation of gRPC's
 * blocking-call class reaches the channel's call creation and the context's outgoing metadata.
 * start queues send metadata, send message, close, receive metadata, receive message and receive
 * status as one batch, so the tag leaves the queue once, after all of them have finished.
 * RecvStatus maps any code outside OK..UNAUTHENTICATED to UNKNOWN before it builds the typed
 * status.
 */
#include "unary_call.h"

#include <grpc/grpc.h>
#include <grpc/support/alloc.h>

#include <grpcpp/impl/call.h>
#include <grpcpp/impl/client_unary_call.h>
#include <grpcpp/impl/rpc_method.h>

namespace unary_call {
// Only declared; it serves as the template argument that selects the specialisation below.
struct Access;
}

// gRPC lets its own blocking unary call reach the channel's call creation and
// the context's metadata; this specialisation for a type of ours is that
// friend for the calls made here.
template <>
class grpc::internal::BlockingUnaryCallImpl<unary_call::Access, unary_call::Access> {
 public:
  static grpc::internal::Call createCall(grpc::Channel& channel, const grpc::internal::RpcMethod& method,
                                         grpc::ClientContext& context, grpc::CompletionQueue& cq) {
    // Creates the call on the given queue, which is where the batch's tag later comes out.
    return channel.CreateCall(method, &context, &cq);
  }
  static void sendInitialMetadata(unary_call::Ops& ops, grpc::ClientContext& context) {
    // The metadata added to the context through AddMetadata goes out with this op.
    ops.SendInitialMetadata(&context.send_initial_metadata_, context.initial_metadata_flags());
  }
};

namespace unary_call {
namespace {

using Friend = grpc::internal::BlockingUnaryCallImpl<Access, Access>;
static_assert(sizeof(int) == sizeof(grpc_status_code), "the core writes the code through an enum pointer");

}  // namespace

// Starts as an empty slice, so the destructor's unref holds even if the call never finishes.
RecvStatus::RecvStatus() : message_(grpc_empty_slice()) {}

// Releases the status text slice and the error string that the core may have filled.
RecvStatus::~RecvStatus() {
  grpc_slice_unref(message_);
  gpr_free(const_cast<char*>(debugError_));
}

// Appends one op at index *nops and advances the count. Nothing is added when no status was
// requested or an interceptor has hijacked the call.
void RecvStatus::AddOp(grpc_op* ops, size_t* nops) {
  if (status_ == nullptr || hijacked_) return;
  grpc_op* op = &ops[(*nops)++];
  op->op = GRPC_OP_RECV_STATUS_ON_CLIENT;
  op->data.recv_status_on_client.trailing_metadata = trailers_.arr();
  // The core writes a grpc_status_code, and the static_assert above guarantees it has the size of
  // code_.
  op->data.recv_status_on_client.status = reinterpret_cast<grpc_status_code*>(&code_);
  op->data.recv_status_on_client.status_details = &message_;
  op->data.recv_status_on_client.error_string = &debugError_;
  op->flags = 0;
  op->reserved = nullptr;
}

void RecvStatus::FinishOp(bool*) {
  if (status_ == nullptr || hijacked_) return;
  // gRPC's rule for a code it does not know: UNKNOWN.
  const int code = code_ >= grpc::StatusCode::OK && code_ <= grpc::StatusCode::UNAUTHENTICATED
                       ? code_
                       : int(grpc::StatusCode::UNKNOWN);
  // OK gives a default Status, with no message or details.
  if (code == grpc::StatusCode::OK) {
    *status_ = grpc::Status();
    return;
  }
  // Copies the status text out of the slice; binary error details come from the trailing metadata.
  std::string message(reinterpret_cast<const char*>(GRPC_SLICE_START_PTR(message_)), GRPC_SLICE_LENGTH(message_));
  *status_ = grpc::Status(static_cast<grpc::StatusCode>(code), message, trailers_.GetBinaryErrorDetails());
}

void RecvStatus::SetInterceptionHookPoint(grpc::internal::InterceptorBatchMethodsImpl* methods) {
  // Lets interceptors read and replace the status and the trailers.
  methods->SetRecvStatus(status_);
  methods->SetRecvTrailingMetadata(&trailers_);
}

void RecvStatus::SetFinishInterceptionHookPoint(grpc::internal::InterceptorBatchMethodsImpl* methods) {
  if (status_ == nullptr) return;
  methods->AddInterceptionHookPoint(grpc::experimental::InterceptionHookPoints::POST_RECV_STATUS);
  // Cleared once the hook is registered, so further AddOp and FinishOp calls on this op do
  // nothing.
  status_ = nullptr;
}

void RecvStatus::SetHijackingState(grpc::internal::InterceptorBatchMethodsImpl* methods) {
  // Set before the null check, so AddOp and FinishOp skip even when no status was requested; the
  // hook is registered only when one was.
  hijacked_ = true;
  if (status_ == nullptr) return;
  methods->AddInterceptionHookPoint(grpc::experimental::InterceptionHookPoints::PRE_RECV_STATUS);
}

void start(grpc::Channel& channel, const std::string& method, grpc::ClientContext& context,
           const grpc::ByteBuffer& request, grpc::ByteBuffer* reply, grpc::Status* status, grpc::CompletionQueue& cq,
           Ops& ops, void* tag) {
  grpc::internal::Call call =
      Friend::createCall(channel, grpc::internal::RpcMethod(method.c_str(), grpc::internal::RpcMethod::NORMAL_RPC),
                         context, cq);
  // The tag that the completion queue returns once the whole batch has completed.
  ops.set_output_tag(tag);
  Friend::sendInitialMetadata(ops, context);
  // A copy of the buffer's slices; cannot fail for a ByteBuffer. The status
  // is written only when the call ends, on the thread that finishes it.
  (void)ops.SendMessage(request);
  // Half-closes the call after its single request message.
  ops.ClientSendClose();
  ops.RecvInitialMetadata(&context);
  ops.RecvMessage(reply);
  // A call that ends without a reply message still completes, leaving reply invalid.
  ops.AllowNoMessage();
  ops.ClientRecvStatus(status);
  // All ops go to the core as one batch.
  call.PerformOps(&ops);
}

}  // namespace unary_call

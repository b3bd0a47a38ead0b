#include "grpc-bridge/grpc_helper.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <limits>
#include <stdexcept>

#include <google/protobuf/message.h>
#include <grpc/slice.h>
#include <grpcpp/alarm.h>
#include <grpcpp/client_context.h>
#include <grpcpp/completion_queue.h>
#include <grpcpp/create_channel.h>
#include <grpcpp/security/credentials.h>
#include <grpcpp/support/byte_buffer.h>
#include <grpcpp/support/sync_stream.h>

#include "grpc-zstd/byte_buffer_codec.h"
#include "unary_call.h"

namespace {

const char kNoMessage[] = "No message returned for unary request";

// Written straight into the slice that gRPC sends (no string in between).
// Protocol buffers cannot encode a message of 2 GiB or more.
grpc::ByteBuffer serialize(const google::protobuf::Message& m) {
  const size_t size = m.ByteSizeLong();
  if (size > size_t(std::numeric_limits<int>::max())) throw std::length_error("request message too large");
  grpc_slice bytes = grpc_slice_malloc(size);
  m.SerializeWithCachedSizesToArray(GRPC_SLICE_START_PTR(bytes));
  grpc::Slice slice(bytes, grpc::Slice::STEAL_REF);
  return grpc::ByteBuffer(&slice, 1);
}

// A reply is decoded (it may arrive compressed) and parsed; a reply that
// does not decode or parse counts as no message received. The decoded bytes
// go into a buffer the thread keeps, so a reply costs no allocation of its
// own; one grown by a large reply is given back.
bool readReply(const grpc::ByteBuffer& reply, google::protobuf::Message* response) {
  constexpr size_t kKeptCapacity = 64 * 1024;
  thread_local std::string plain;
  bool ok = grpc_zstd::decode_reply(reply, GrpcHelper::kMaxReceiveSize, plain) && response->ParseFromString(plain);
  if (plain.capacity() > kKeptCapacity) std::string().swap(plain);
  return ok;
}

// A stream's status is made by gRPC, which hands a peer's code on as it
// came; one outside gRPC's range reads as UNKNOWN, as the protocol asks.
// (Unary calls read the code before any status is made: unary_call.h.)
grpc::Status withKnownCode(const grpc::Status& status) {
  const int code = status.error_code();
  if (code >= grpc::StatusCode::OK && code <= grpc::StatusCode::UNAUTHENTICATED) return status;
  return grpc::Status(grpc::StatusCode::UNKNOWN, status.error_message(), status.error_details());
}

grpc::Status replyStatus(const grpc::Status& status, const grpc::ByteBuffer& reply,
                         google::protobuf::Message* response) {
  if (!status.ok()) return status;
  // gRPC ends a unary call whose server sent no complete message with the
  // server's OK and no reply buffer at all; that is not an empty message.
  if (!reply.Valid() || !readReply(reply, response))
    return grpc::Status(grpc::StatusCode::UNIMPLEMENTED, kNoMessage);
  return status;
}

// A completion function's failure must not end the thread that runs it.
template <class F, class... Args>
void runGuarded(const F& f, Args&&... args) {
  try {
    f(std::forward<Args>(args)...);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "grpc: completion failed: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "grpc: completion failed\n");
  }
}

grpc::Status noChannel() {
  return grpc::Status(grpc::StatusCode::UNAVAILABLE, "not connected to the server");
}

std::chrono::system_clock::time_point deadlineAfter(int64_t ms) {
  // Spans are kept within a century so that the sum cannot overflow.
  constexpr int64_t kLimit = int64_t(100) * 365 * 24 * 3600 * 1000;
  ms = std::clamp(ms, -kLimit, kLimit);
  // gRPC rounds deadlines up to whole milliseconds, which would turn "now"
  // into a moment still ahead; a span of 0 or less must already be past.
  if (ms <= 0) ms -= 1;
  return std::chrono::system_clock::now() + std::chrono::milliseconds(ms);
}

}  // namespace

// Shared by the helper and its polling thread, which may outlive the helper
// when shut down from inside a completion.
struct GrpcHelper::Queue {
  grpc::CompletionQueue cq;
  std::mutex mutex;  // guards pending (and the calls' links), shut and starting
  AsyncCall* pending = nullptr;  // a list through the calls themselves: no allocation per call
  bool shut = false;
  // Calls admitted before shut was set and still being started, outside
  // the lock (the poller takes it for every completion); the queue is shut
  // down only once none is left.
  int starting = 0;
  std::condition_variable startsEnded;
  std::atomic<uint32_t> started{0};
  std::atomic<uint32_t> finished{0};

  void link(AsyncCall* call);
  void unlink(AsyncCall* call);
};

// One asynchronous unary call; its address is the tag on the queue.
struct GrpcHelper::AsyncCall {
  google::protobuf::Message* response = nullptr;
  grpc::ClientContext context;
  grpc::Status status;
  grpc::ByteBuffer reply;
  unary_call::Ops ops;
  std::unique_ptr<grpc::Alarm> alarm;  // set instead of a call when there is no channel
  UnaryDone onDone;
  AsyncCall* previous = nullptr;  // neighbours in Queue::pending
  AsyncCall* next = nullptr;
};

void GrpcHelper::Queue::link(AsyncCall* call) {
  call->next = pending;
  if (pending) pending->previous = call;
  pending = call;
}

void GrpcHelper::Queue::unlink(AsyncCall* call) {
  if (call->previous) call->previous->next = call->next;
  else pending = call->next;
  if (call->next) call->next->previous = call->previous;
  call->previous = call->next = nullptr;
}

struct GrpcHelper::Stream {
  std::string method;
  grpc::ClientContext context;
  std::unique_ptr<grpc::ClientReaderWriter<grpc::ByteBuffer, grpc::ByteBuffer>> rw;
  std::unique_ptr<google::protobuf::Message> response;
  StreamMessage onMessage;
  StreamStatus onStatus;

  std::mutex writeMutex;  // serialises writes and the half-close
  bool writesDone = false;

  std::mutex endMutex;
  std::condition_variable endChanged;
  bool ended = false;  // the reader has reported the final status
  std::thread reader;
};

GrpcHelper::GrpcHelper() : queue_(std::make_shared<Queue>()) {
  poller_ = std::thread(&GrpcHelper::poll, queue_);
}

GrpcHelper::~GrpcHelper() { shutdown(); }

std::shared_ptr<grpc::Channel> GrpcHelper::channel() const {
  std::lock_guard<std::mutex> lock(channelMutex_);
  return channel_;
}

bool GrpcHelper::connect(const std::string& target) {
  auto ch = grpc::CreateChannel(target, grpc::InsecureChannelCredentials());
  ch->WaitForConnected(std::chrono::system_clock::now() + std::chrono::seconds(5));
  if (ch->GetState(false) != GRPC_CHANNEL_READY) return false;
  std::lock_guard<std::mutex> lock(channelMutex_);
  channel_ = std::move(ch);
  return true;
}

int GrpcHelper::getState() {
  auto ch = channel();
  return ch ? int(ch->GetState(true)) : 0;
}

bool GrpcHelper::waitForConnected(int64_t timeoutMs) {
  auto ch = channel();
  if (!ch) return false;
  ch->WaitForConnected(deadlineAfter(timeoutMs));
  return ch->GetState(true) == GRPC_CHANNEL_READY;
}

void GrpcHelper::setTimeout(int64_t ms) { timeout_.store(ms); }

void GrpcHelper::setDeadline(grpc::ClientContext& context, std::optional<int64_t> timeoutMs) const {
  context.set_deadline(deadlineAfter(timeoutMs.value_or(timeout_.load())));
}

bool GrpcHelper::allRequestsFinished() const { return queue_->started.load() == queue_->finished.load(); }

void GrpcHelper::callAsync(const std::string& method, const HeaderMap& headers,
                           const google::protobuf::Message& request, google::protobuf::Message* response,
                           UnaryDone onDone, std::optional<int64_t> timeoutMs) {
  auto call = std::make_unique<AsyncCall>();
  addCallMetadata(call->context, headers);  // may throw: nothing started yet
  setDeadline(call->context, timeoutMs);
  call->response = response;
  call->onDone = std::move(onDone);
  grpc::ByteBuffer requestBuffer = serialize(request);
  auto ch = channel();
  if (!ch) {
    // No channel: the call fails, but on the polling thread like any other.
    call->status = noChannel();
    call->alarm = std::make_unique<grpc::Alarm>();
  }

  {
    std::unique_lock<std::mutex> lock(queue_->mutex);
    if (queue_->shut) {
      lock.unlock();
      call->onDone(grpc::Status(grpc::StatusCode::CANCELLED, "the connection was shut down"));
      return;
    }
    ++queue_->starting;
    queue_->started.fetch_add(1);
    queue_->link(call.get());
  }
  // From here the poller may free the call as soon as it has started.
  AsyncCall* tag = call.release();
  if (ch)
    unary_call::start(*ch, method, tag->context, requestBuffer, &tag->reply, &tag->status, queue_->cq, tag->ops, tag);
  else
    tag->alarm->Set(&queue_->cq, std::chrono::system_clock::now(), tag);
  std::lock_guard<std::mutex> lock(queue_->mutex);
  if (--queue_->starting == 0 && queue_->shut) queue_->startsEnded.notify_all();
}

void GrpcHelper::poll(std::shared_ptr<Queue> q) {
  void* tag = nullptr;
  bool ok = false;
  while (q->cq.Next(&tag, &ok)) {
    std::unique_ptr<AsyncCall> call(static_cast<AsyncCall*>(tag));
    {
      std::lock_guard<std::mutex> lock(q->mutex);
      q->unlink(call.get());
    }
    grpc::Status status = call->alarm ? call->status : replyStatus(call->status, call->reply, call->response);
    if (call->alarm && !ok) status = grpc::Status(grpc::StatusCode::CANCELLED, "the connection was shut down");
    // Counted first: the handlers that onDone raises see their call finished.
    q->finished.fetch_add(1);
    runGuarded(call->onDone, status);
    call.reset();
  }
}

namespace {

// Blocking calls wait on a completion queue of their own thread, kept for
// the thread's life: creating one per call costs more than the call.
class ThreadQueue {
 public:
  ~ThreadQueue() {
    cq_.Shutdown();
    void* tag;
    bool ok;
    while (cq_.Next(&tag, &ok)) {
    }
  }
  grpc::CompletionQueue& get() { return cq_; }

 private:
  grpc::CompletionQueue cq_;
};

}  // namespace

grpc::Status GrpcHelper::callBlocking(const std::string& method, const HeaderMap& headers,
                                      const google::protobuf::Message& request, google::protobuf::Message* response,
                                      std::optional<int64_t> timeoutMs) {
  grpc::ClientContext context;
  addCallMetadata(context, headers);
  setDeadline(context, timeoutMs);
  auto ch = channel();
  if (!ch) return noChannel();
  grpc::ByteBuffer requestBuffer = serialize(request);  // may throw: not counted as started yet
  queue_->started.fetch_add(1);
  thread_local ThreadQueue threadQueue;
  grpc::CompletionQueue& cq = threadQueue.get();
  grpc::ByteBuffer reply;
  grpc::Status status;
  unary_call::Ops ops;
  unary_call::start(*ch, method, context, requestBuffer, &reply, &status, cq, ops, &ops);
  // Only this call is pending on the queue: its tag is the next event.
  void* tag = nullptr;
  bool ok = false;
  cq.Next(&tag, &ok);
  queue_->finished.fetch_add(1);
  return replyStatus(status, reply, response);
}

bool GrpcHelper::initStream(const std::string& method, const HeaderMap& headers,
                            std::unique_ptr<google::protobuf::Message> response, StreamMessage onMessage,
                            StreamStatus onStatus) {
  auto s = std::make_shared<Stream>();
  addCallMetadata(s->context, headers);
  auto ch = channel();
  // A stream that cannot open leaves an open one untouched.
  if (!ch || ch->GetState(true) != GRPC_CHANNEL_READY) return false;

  std::shared_ptr<Stream> previous;
  {
    std::lock_guard<std::mutex> lock(streamMutex_);
    if (streamsEnded_) return false;
    previous = std::move(stream_);
  }
  if (previous) endStream(*previous, true);

  s->method = method;
  s->response = std::move(response);
  s->onMessage = std::move(onMessage);
  s->onStatus = std::move(onStatus);
  s->rw.reset(grpc::internal::ClientReaderWriterFactory<grpc::ByteBuffer, grpc::ByteBuffer>::Create(
      ch.get(), grpc::internal::RpcMethod(s->method.c_str(), grpc::internal::RpcMethod::BIDI_STREAMING),
      &s->context));
  s->reader = std::thread(&GrpcHelper::readStream, s);
  // Only a stream held here is ended by closeStream or shutdown; one that
  // another initStream put in meanwhile, or this one when shutdown came
  // first, is ended now rather than left with a reader nobody joins.
  std::shared_ptr<Stream> displaced;
  {
    std::lock_guard<std::mutex> lock(streamMutex_);
    if (streamsEnded_) {
      displaced = s;
    } else {
      displaced = std::move(stream_);
      stream_ = s;
    }
  }
  if (displaced) endStream(*displaced, true);
  return displaced != s;
}

void GrpcHelper::readStream(std::shared_ptr<Stream> s) {
  grpc::ByteBuffer buffer;
  bool undecodable = false;
  while (s->rw->Read(&buffer)) {
    if (!readReply(buffer, s->response.get())) {
      undecodable = true;
      s->context.TryCancel();
      break;
    }
    runGuarded(s->onMessage, *s->response);
  }
  grpc::Status status = withKnownCode(s->rw->Finish());
  if (undecodable) status = grpc::Status(grpc::StatusCode::INTERNAL, "a stream message could not be decoded");
  runGuarded(s->onStatus, status);
  std::lock_guard<std::mutex> lock(s->endMutex);
  s->ended = true;
  s->endChanged.notify_all();
}

bool GrpcHelper::sendStream(const google::protobuf::Message& message) {
  std::shared_ptr<Stream> s;
  {
    std::lock_guard<std::mutex> lock(streamMutex_);
    s = stream_;
  }
  if (!s) return false;
  std::lock_guard<std::mutex> lock(s->writeMutex);
  return !s->writesDone && s->rw->Write(serialize(message));
}

// Half-closes first, so that a server waiting for the client's end ends the
// call too; cancels when asked to or when the server does not end it in time.
void GrpcHelper::endStream(Stream& s, bool cancelAtOnce) {
  {
    std::lock_guard<std::mutex> lock(s.writeMutex);
    if (!s.writesDone) {
      s.writesDone = true;
      s.rw->WritesDone();
    }
  }
  if (cancelAtOnce) s.context.TryCancel();
  if (s.reader.get_id() == std::this_thread::get_id()) {
    s.reader.detach();  // closed from one of its own callbacks
    return;
  }
  {
    std::unique_lock<std::mutex> lock(s.endMutex);
    if (!s.endChanged.wait_for(lock, std::chrono::milliseconds(kStreamCloseGraceMs), [&] { return s.ended; }))
      s.context.TryCancel();
  }
  if (s.reader.joinable()) s.reader.join();
}

bool GrpcHelper::closeStream() {
  std::shared_ptr<Stream> s;
  {
    std::lock_guard<std::mutex> lock(streamMutex_);
    s = std::move(stream_);
  }
  if (!s) return false;
  endStream(*s, false);
  return true;
}

void GrpcHelper::shutdown() {
  std::call_once(shutdownOnce_, [this] {
    std::shared_ptr<Stream> s;
    {
      std::lock_guard<std::mutex> lock(streamMutex_);
      streamsEnded_ = true;
      s = std::move(stream_);
    }
    if (s) endStream(*s, true);
    {
      std::unique_lock<std::mutex> lock(queue_->mutex);
      queue_->shut = true;
      // Calls being started finish starting first: none may reach a shut
      // queue, and each one is cancelled below.
      queue_->startsEnded.wait(lock, [&] { return queue_->starting == 0; });
      for (AsyncCall* call = queue_->pending; call; call = call->next) {
        if (call->alarm) call->alarm->Cancel();
        else call->context.TryCancel();
      }
    }
    queue_->cq.Shutdown();
    if (poller_.get_id() == std::this_thread::get_id()) poller_.detach();
    else poller_.join();
    std::lock_guard<std::mutex> lock(channelMutex_);
    channel_.reset();
  });
}

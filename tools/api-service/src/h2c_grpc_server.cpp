#include "h2c_grpc_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nghttp2/nghttp2.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <stdexcept>
#include <thread>
#include <vector>

#include "grpc-zstd/zstd_codec.h"
#include "grpc_wire.h"

namespace api_service {
namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t kMaxRequestSize = 4 * 1024 * 1024;
const CallStatus kNotOneMessage{13, "a unary call carries exactly one message"};
using google::protobuf::Message;

struct Stream {
  int32_t id = 0;
  std::string path;
  std::string timeout;
  RequestHeaders headers;
  const Method* method = nullptr;
  std::string inbuf;                  // request bytes not yet split into messages
  std::vector<std::string> requests;  // complete request messages (unary calls)
  std::unique_ptr<StreamHandler> handler;
  std::string outbuf;  // framed reply bytes waiting for nghttp2
  size_t out_pos = 0;
  bool response_started = false;
  bool finishing = false;  // trailers go out once outbuf is drained
  bool finished = false;
  bool deferred = false;
  CallStatus final_status;
};

nghttp2_nv header(const std::string& name, const std::string& value) {
  return {(uint8_t*)name.data(), (uint8_t*)value.data(), name.size(), value.size(), NGHTTP2_NV_FLAG_NONE};
}

class Connection {
 public:
  Connection(int fd, const MethodTable& methods) : fd_(fd), methods_(methods) {}
  ~Connection() {
    if (session_) nghttp2_session_del(session_);
    ::close(fd_);
  }
  void run();

 private:
  class Call : public StreamCall {
   public:
    Call(Connection& c, Stream& s) : c_(c), s_(s) {}
    Message* new_reply() override { return c_.methods_.new_message(s_.method->descriptor->output_type()); }
    void send(const Message& m) override {
      if (!s_.finished) c_.send_message(s_, m.SerializeAsString(), false);
    }
    void finish(const CallStatus& st) override { c_.finish(s_, st); }

   private:
    Connection& c_;
    Stream& s_;
  };

  static Connection& self(void* user) { return *static_cast<Connection*>(user); }
  Stream* find(int32_t id) {
    auto it = streams_.find(id);
    return it == streams_.end() ? nullptr : it->second.get();
  }

  void on_headers_done(Stream& s);
  void on_data(Stream& s, const uint8_t* data, size_t len);
  void on_half_close(Stream& s);
  void answer_unary(Stream& s);
  void start_response(Stream& s);
  void send_message(Stream& s, const std::string& plain, bool corrupt);
  void finish(Stream& s, const CallStatus& st);
  void submit_trailers(Stream& s);
  void after(int32_t id, Clock::duration d, std::function<void(Stream&)> f) {
    timers_.emplace(Clock::now() + d, std::make_pair(id, std::move(f)));
  }
  int run_due_timers();  // milliseconds to the next timer, -1 for none

  static ssize_t send_cb(nghttp2_session*, const uint8_t* data, size_t len, int, void* user);
  static int begin_headers_cb(nghttp2_session*, const nghttp2_frame* f, void* user);
  static int header_cb(nghttp2_session*, const nghttp2_frame* f, const uint8_t* name, size_t namelen,
                       const uint8_t* value, size_t valuelen, uint8_t, void* user);
  static int frame_recv_cb(nghttp2_session*, const nghttp2_frame* f, void* user);
  static int data_chunk_cb(nghttp2_session*, uint8_t, int32_t id, const uint8_t* data, size_t len, void* user);
  static int stream_close_cb(nghttp2_session*, int32_t id, uint32_t, void* user);
  static ssize_t read_cb(nghttp2_session*, int32_t, uint8_t* buf, size_t length, uint32_t* flags,
                         nghttp2_data_source* source, void* user);

  int fd_;
  const MethodTable& methods_;
  nghttp2_session* session_ = nullptr;
  std::map<int32_t, std::unique_ptr<Stream>> streams_;
  std::multimap<Clock::time_point, std::pair<int32_t, std::function<void(Stream&)>>> timers_;
};

void Connection::run() {
  nghttp2_session_callbacks* cbs;
  nghttp2_session_callbacks_new(&cbs);
  nghttp2_session_callbacks_set_send_callback(cbs, send_cb);
  nghttp2_session_callbacks_set_on_begin_headers_callback(cbs, begin_headers_cb);
  nghttp2_session_callbacks_set_on_header_callback(cbs, header_cb);
  nghttp2_session_callbacks_set_on_frame_recv_callback(cbs, frame_recv_cb);
  nghttp2_session_callbacks_set_on_data_chunk_recv_callback(cbs, data_chunk_cb);
  nghttp2_session_callbacks_set_on_stream_close_callback(cbs, stream_close_cb);
  int rv = nghttp2_session_server_new(&session_, cbs, this);
  nghttp2_session_callbacks_del(cbs);
  if (rv != 0) return;
  nghttp2_settings_entry settings[] = {{NGHTTP2_SETTINGS_MAX_CONCURRENT_STREAMS, 1000},
                                       {NGHTTP2_SETTINGS_INITIAL_WINDOW_SIZE, 1 << 20}};
  nghttp2_submit_settings(session_, NGHTTP2_FLAG_NONE, settings, 2);

  std::vector<uint8_t> buf(64 * 1024);
  for (;;) {
    // Timers run before sending, and the wait for writing is chosen after
    // it, so that a reply a timer produced and the socket did not take yet
    // is still waited for.
    int wait_ms = run_due_timers();
    if (nghttp2_session_send(session_) != 0) return;
    if (!nghttp2_session_want_read(session_) && !nghttp2_session_want_write(session_)) return;
    pollfd p{fd_, short(POLLIN | (nghttp2_session_want_write(session_) ? POLLOUT : 0)), 0};
    if (::poll(&p, 1, wait_ms) < 0 && errno != EINTR) return;
    if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
      ssize_t n = ::recv(fd_, buf.data(), buf.size(), 0);
      if (n == 0) return;
      if (n < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return;
      } else if (nghttp2_session_mem_recv(session_, buf.data(), size_t(n)) < 0) {
        return;
      }
    }
  }
}

int Connection::run_due_timers() {
  for (;;) {
    if (timers_.empty()) return -1;
    auto it = timers_.begin();
    auto now = Clock::now();
    if (it->first > now) {
      // Far timers are looked at again after a minute rather than past
      // what poll's int can hold.
      auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(it->first - now).count() + 1;
      return int(std::min<int64_t>(ms, 60 * 1000));
    }
    auto [id, f] = std::move(it->second);
    timers_.erase(it);
    if (Stream* s = find(id); s && !s->finished) f(*s);
  }
}

ssize_t Connection::send_cb(nghttp2_session*, const uint8_t* data, size_t len, int, void* user) {
  ssize_t n = ::send(self(user).fd_, data, len, MSG_NOSIGNAL);
  if (n < 0) return (errno == EAGAIN || errno == EWOULDBLOCK) ? NGHTTP2_ERR_WOULDBLOCK : NGHTTP2_ERR_CALLBACK_FAILURE;
  return n;
}

int Connection::begin_headers_cb(nghttp2_session* session, const nghttp2_frame* f, void* user) {
  if (f->hd.type != NGHTTP2_HEADERS || f->headers.cat != NGHTTP2_HCAT_REQUEST) return 0;
  auto s = std::make_unique<Stream>();
  s->id = f->hd.stream_id;
  nghttp2_session_set_stream_user_data(session, s->id, s.get());
  self(user).streams_[s->id] = std::move(s);
  return 0;
}

int Connection::header_cb(nghttp2_session*, const nghttp2_frame* f, const uint8_t* name, size_t namelen,
                          const uint8_t* value, size_t valuelen, uint8_t, void* user) {
  Stream* s = self(user).find(f->hd.stream_id);
  if (!s || f->hd.type != NGHTTP2_HEADERS || f->headers.cat != NGHTTP2_HCAT_REQUEST) return 0;
  std::string_view n((const char*)name, namelen), v((const char*)value, valuelen);
  if (n == ":path") s->path = v;
  else if (n == "grpc-timeout") s->timeout = v;
  s->headers[std::string(n)] = std::string(v);
  return 0;
}

int Connection::frame_recv_cb(nghttp2_session*, const nghttp2_frame* f, void* user) {
  Connection& c = self(user);
  Stream* s = c.find(f->hd.stream_id);
  if (!s) return 0;
  if (f->hd.type == NGHTTP2_HEADERS && f->headers.cat == NGHTTP2_HCAT_REQUEST) c.on_headers_done(*s);
  if ((f->hd.type == NGHTTP2_HEADERS || f->hd.type == NGHTTP2_DATA) && (f->hd.flags & NGHTTP2_FLAG_END_STREAM))
    if (Stream* still = c.find(f->hd.stream_id); still && !still->finished) c.on_half_close(*still);
  return 0;
}

int Connection::data_chunk_cb(nghttp2_session*, uint8_t, int32_t id, const uint8_t* data, size_t len, void* user) {
  Connection& c = self(user);
  if (Stream* s = c.find(id); s && !s->finished) c.on_data(*s, data, len);
  return 0;
}

int Connection::stream_close_cb(nghttp2_session*, int32_t id, uint32_t, void* user) {
  Connection& c = self(user);
  c.streams_.erase(id);
  // A finished call's deadline would otherwise stay queued for as long as
  // the client allowed (hours by default), one per call on the connection.
  for (auto it = c.timers_.begin(); it != c.timers_.end();)
    it = it->second.first == id ? c.timers_.erase(it) : std::next(it);
  return 0;
}

ssize_t Connection::read_cb(nghttp2_session*, int32_t, uint8_t* buf, size_t length, uint32_t* flags,
                            nghttp2_data_source* source, void* user) {
  Stream& s = *static_cast<Stream*>(source->ptr);
  size_t n = std::min(length, s.outbuf.size() - s.out_pos);
  std::memcpy(buf, s.outbuf.data() + s.out_pos, n);
  s.out_pos += n;
  if (s.out_pos == s.outbuf.size()) {
    s.outbuf.clear();
    s.out_pos = 0;
    if (s.finishing) {
      *flags |= NGHTTP2_DATA_FLAG_EOF | NGHTTP2_DATA_FLAG_NO_END_STREAM;
      self(user).submit_trailers(s);
    } else if (n == 0) {
      s.deferred = true;
      return NGHTTP2_ERR_DEFERRED;
    }
  }
  return ssize_t(n);
}

void Connection::on_headers_done(Stream& s) {
  s.method = methods_.find(s.path);
  if (!s.method) return finish(s, {12, "unknown method " + s.path});
  if (!s.timeout.empty()) {
    auto t = parse_grpc_timeout(s.timeout);
    if (!t) return finish(s, {13, "malformed grpc-timeout"});
    after(s.id, *t, [this](Stream& st) { finish(st, {4, "Deadline Exceeded"}); });
  }
  if (s.method->stream) s.handler = s.method->stream();
}

void Connection::on_data(Stream& s, const uint8_t* data, size_t len) {
  s.inbuf.append((const char*)data, len);
  while (s.inbuf.size() >= 5 && !s.finished) {
    auto* b = (const uint8_t*)s.inbuf.data();
    size_t n = (size_t(b[1]) << 24) | (size_t(b[2]) << 16) | (size_t(b[3]) << 8) | b[4];
    // The gRPC default receive limit: a larger request is refused before
    // it is buffered.
    if (n > kMaxRequestSize) return finish(s, {8, "request larger than 4 MiB"});
    if (s.inbuf.size() < 5 + n) return;
    bool compressed = b[0] & 1;
    std::string payload = s.inbuf.substr(5, n);
    s.inbuf.erase(0, 5 + n);
    if (compressed) return finish(s, {12, "compressed requests are not supported"});
    if (!s.handler) {
      // Refused at the second message, not buffered until the client ends.
      if (!s.requests.empty()) return finish(s, kNotOneMessage);
      s.requests.push_back(std::move(payload));
      continue;
    }
    std::unique_ptr<Message> m(methods_.new_message(s.method->descriptor->input_type()));
    if (!m->ParseFromString(payload)) return finish(s, {13, "cannot parse the request"});
    Call call(*this, s);
    s.handler->on_message(*m, call);
  }
}

void Connection::on_half_close(Stream& s) {
  if (s.handler) {
    Call call(*this, s);
    s.handler->on_half_close(call);
  } else {
    answer_unary(s);
  }
}

void Connection::answer_unary(Stream& s) {
  if (s.requests.size() != 1) return finish(s, kNotOneMessage);
  std::unique_ptr<Message> request(methods_.new_message(s.method->descriptor->input_type()));
  std::unique_ptr<Message> reply(methods_.new_message(s.method->descriptor->output_type()));
  if (!request->ParseFromString(s.requests[0])) return finish(s, {13, "cannot parse the request"});
  UnaryReply r;
  try {
    r = s.method->unary(*request, *reply, s.headers);
  } catch (const std::exception& e) {
    r.status = {13, e.what()};
  }
  auto deliver = [r, bytes = reply->SerializeAsString(), this](Stream& st) {
    if (r.status.code == 0) send_message(st, bytes, r.corrupt);
    finish(st, r.status);
  };
  if (r.delay.count() > 0) after(s.id, r.delay, std::move(deliver));
  else deliver(s);
}

void Connection::start_response(Stream& s) {
  static const std::string status = ":status", ok = "200", ctype = "content-type", grpc = "application/grpc",
                           enc = "grpc-encoding", zstd = "zstdcompressor", accept = "grpc-accept-encoding",
                           accepted = "identity,zstdcompressor";
  nghttp2_nv nva[] = {header(status, ok), header(ctype, grpc), header(enc, zstd), header(accept, accepted)};
  nghttp2_data_provider prd;
  prd.source.ptr = &s;
  prd.read_callback = read_cb;
  nghttp2_submit_response(session_, s.id, nva, 4, &prd);
  s.response_started = true;
}

void Connection::send_message(Stream& s, const std::string& plain, bool corrupt) {
  if (!s.response_started) start_response(s);
  std::string packed;
  if (!grpc_zstd::zstd_encode(plain, packed)) {
    s.outbuf += frame_message(plain, false);  // as the real service: sent plain
  } else {
    // A cut frame keeps its (transformed) header, so the client sees a
    // compressed reply that fails to decode.
    if (corrupt) packed.resize(packed.size() > 8 ? packed.size() - 4 : packed.size());
    s.outbuf += frame_message(packed, true);
  }
  if (s.deferred) {
    s.deferred = false;
    nghttp2_session_resume_data(session_, s.id);
  }
}

void Connection::finish(Stream& s, const CallStatus& st) {
  if (s.finished) return;
  s.finished = true;
  s.final_status = st;
  if (!s.response_started) {
    // Trailers-only answer: one HEADERS frame that ends the stream.
    static const std::string status = ":status", ok = "200", ctype = "content-type", grpc = "application/grpc",
                             gs = "grpc-status", gm = "grpc-message";
    std::string code = std::to_string(st.code), msg = percent_encode(st.message);
    std::vector<nghttp2_nv> nva = {header(status, ok), header(ctype, grpc), header(gs, code)};
    if (!msg.empty()) nva.push_back(header(gm, msg));
    nghttp2_submit_response(session_, s.id, nva.data(), nva.size(), nullptr);
    return;
  }
  s.finishing = true;
  if (s.deferred) {
    s.deferred = false;
    nghttp2_session_resume_data(session_, s.id);
  }
}

void Connection::submit_trailers(Stream& s) {
  static const std::string gs = "grpc-status", gm = "grpc-message";
  std::string code = std::to_string(s.final_status.code), msg = percent_encode(s.final_status.message);
  std::vector<nghttp2_nv> nva = {header(gs, code)};
  if (!msg.empty()) nva.push_back(header(gm, msg));
  nghttp2_submit_trailer(session_, s.id, nva.data(), nva.size());
}

}  // namespace

H2cGrpcServer::~H2cGrpcServer() {
  if (listen_fd_ >= 0) ::close(listen_fd_);
}

int H2cGrpcServer::listen(int port) {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
  int one = 1;
  ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(uint16_t(port));
  if (::bind(listen_fd_, (sockaddr*)&a, sizeof a) != 0 || ::listen(listen_fd_, 128) != 0)
    throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + std::strerror(errno));
  socklen_t len = sizeof a;
  ::getsockname(listen_fd_, (sockaddr*)&a, &len);
  return ntohs(a.sin_port);
}

void H2cGrpcServer::serve() {
  for (;;) {
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED || errno == EMFILE) continue;
      throw std::runtime_error(std::string("accept: ") + std::strerror(errno));
    }
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::thread([fd, this] { Connection(fd, methods_).run(); }).detach();
  }
}

}  // namespace api_service

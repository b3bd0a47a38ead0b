#include "connection.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "grpc-zstd/zstd_codec.h"
#include "grpc_wire.h"

namespace api_service {
namespace {

using google::protobuf::Message;

// What every HTTP/2 client sends first: this string, then a SETTINGS frame.
const std::string kPrefaceString("PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n", 24);
constexpr size_t kFrameHeader = 9;
constexpr size_t kLargestSettings = 16 * 1024;  // the smallest frame size a peer must accept

const CallStatus kNotOneMessage{13, "a unary call carries exactly one message"};
const std::string kAcceptedEncodings = "identity,zstdcompressor";

nghttp2_nv header(const std::string& name, const std::string& value) {
  return {(uint8_t*)name.data(), (uint8_t*)value.data(), name.size(), value.size(), NGHTTP2_NV_FLAG_NONE};
}

// "application/grpc", optionally followed by "+proto" or parameters.
bool is_grpc_content_type(const std::string& v) {
  static const std::string grpc = "application/grpc";
  return v.compare(0, grpc.size(), grpc) == 0 && (v.size() == grpc.size() || v[grpc.size()] == '+' ||
                                                  v[grpc.size()] == ';');
}

enum class Encoding { identity, zstd, unsupported };

Encoding encoding_of(const std::string& v) {
  if (v.empty() || v == "identity") return Encoding::identity;
  if (v == "zstdcompressor") return Encoding::zstd;
  return Encoding::unsupported;
}

}  // namespace

struct Connection::Stream {
  int32_t id = 0;
  std::string http_method, content_type, path, timeout, encoding;
  size_t header_bytes = 0;
  RequestHeaders headers;
  const Method* method = nullptr;
  std::string inbuf;                  // request bytes not yet split into messages
  std::vector<std::string> requests;  // complete request messages (unary calls)
  size_t unconsumed = 0;              // received bytes not yet given back to the client's window
  bool half_closed = false;           // the client ended its side
  bool half_close_seen = false;       // ... and the call was told
  std::unique_ptr<StreamHandler> handler;
  std::string outbuf;  // framed reply bytes waiting for nghttp2
  size_t out_pos = 0;
  bool response_started = false;
  bool finishing = false;  // trailers go out once outbuf is drained
  bool finished = false;
  bool deferred = false;
  CallStatus final_status;
  Clock::time_point last_progress = Clock::now();  // a byte of this call moved either way
  bool reset = false;                               // RST_STREAM sent

  size_t queued() const { return outbuf.size() - out_pos; }
  size_t held() const {
    size_t n = inbuf.size() + queued();
    for (const auto& r : requests) n += r.size();
    return n;
  }
};

class Connection::Call : public StreamCall {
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

Connection::Connection(int fd, const MethodTable& methods, const ConnectionLimits& limits)
    : fd_(fd), methods_(methods), limits_(limits) {
  nghttp2_session_callbacks* cbs;
  if (nghttp2_session_callbacks_new(&cbs) != 0) return;
  nghttp2_session_callbacks_set_send_callback(cbs, send_cb);
  nghttp2_session_callbacks_set_on_begin_headers_callback(cbs, begin_headers_cb);
  nghttp2_session_callbacks_set_on_header_callback(cbs, header_cb);
  nghttp2_session_callbacks_set_on_frame_recv_callback(cbs, frame_recv_cb);
  nghttp2_session_callbacks_set_on_data_chunk_recv_callback(cbs, data_chunk_cb);
  nghttp2_session_callbacks_set_on_stream_close_callback(cbs, stream_close_cb);
  nghttp2_option* opt;
  if (nghttp2_option_new(&opt) == 0) {
    // Window updates go out only for request bytes that were handled, so a
    // client cannot make the service hold more than the windows below.
    nghttp2_option_set_no_auto_window_update(opt, 1);
    if (nghttp2_session_server_new2(&session_, cbs, this, opt) != 0) session_ = nullptr;
    nghttp2_option_del(opt);
  }
  nghttp2_session_callbacks_del(cbs);
  if (!session_) return;
  // A stream's window holds one largest message; the connection's the
  // bytes held for all its streams together.
  nghttp2_settings_entry settings[] = {
      {NGHTTP2_SETTINGS_MAX_CONCURRENT_STREAMS, limits_.max_streams},
      {NGHTTP2_SETTINGS_INITIAL_WINDOW_SIZE, uint32_t(limits_.max_request + 16 * 1024)},
      {NGHTTP2_SETTINGS_MAX_HEADER_LIST_SIZE, uint32_t(limits_.max_header_bytes)}};
  nghttp2_submit_settings(session_, NGHTTP2_FLAG_NONE, settings, 3);
  nghttp2_session_set_local_window_size(session_, NGHTTP2_FLAG_NONE, 0, int32_t(limits_.receive_window));
}

Connection::~Connection() {
  if (session_) nghttp2_session_del(session_);
  ::close(fd_);
}

Connection::Stream* Connection::find(int32_t id) {
  auto it = streams_.find(id);
  return it == streams_.end() ? nullptr : it->second.get();
}

size_t Connection::held_bytes() const {
  size_t n = 0;
  for (const auto& [id, s] : streams_) n += s->held();
  return n;
}

short Connection::poll_events() const {
  short events = 0;
  // While the client does not take what was written, nothing more is read
  // from it: every request read now would only queue more replies.
  bool paused = write_blocked_ || (reading_paused_ && held_bytes() > 0) || wants_seat();
  if (nghttp2_session_want_read(session_) && !paused) events |= POLLIN;
  if (nghttp2_session_want_write(session_)) events |= POLLOUT;
  return events;
}

bool Connection::on_ready(short revents) {
  if (revents & (POLLIN | POLLHUP | POLLERR)) {
    uint8_t buf[16 * 1024];
    ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n == 0) return false;
    if (n < 0) {
      if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
    } else if (!seated_) {
      last_activity_ = Clock::now();
      if (!read_preface(buf, size_t(n))) return false;
    } else {
      last_activity_ = Clock::now();
      if (nghttp2_session_mem_recv(session_, buf, size_t(n)) < 0) {
        flush();  // the GOAWAY nghttp2 queued for the protocol error
        return false;
      }
    }
  }
  return flush();
}

// Keeps what a client not yet seated sends; false when it is not the
// HTTP/2 preface.
bool Connection::read_preface(const uint8_t* data, size_t len) {
  early_input_.append((const char*)data, len);
  if (spoke_) return true;
  size_t known = std::min(early_input_.size(), kPrefaceString.size());
  if (early_input_.compare(0, known, kPrefaceString, 0, known) != 0) return false;
  size_t at = kPrefaceString.size();
  if (early_input_.size() < at + kFrameHeader) return true;
  auto* h = (const uint8_t*)early_input_.data() + at;
  size_t length = (size_t(h[0]) << 16) | (size_t(h[1]) << 8) | h[2];
  if (h[3] != NGHTTP2_SETTINGS || length > kLargestSettings) return false;
  spoke_ = early_input_.size() >= at + kFrameHeader + length;
  return true;
}

bool Connection::take_seat() {
  seated_ = true;
  seated_at_ = Clock::now();
  std::string input;
  input.swap(early_input_);
  if (nghttp2_session_mem_recv(session_, (const uint8_t*)input.data(), input.size()) < 0) {
    flush();
    return false;
  }
  return flush();
}

bool Connection::flush() {
  for (;;) {
    if (nghttp2_session_send(session_) != 0) return false;
    if (!pump_needed_) break;
    // Replies of a congested stream went out: its waiting requests go on.
    pump_needed_ = false;
    std::vector<int32_t> ids;
    for (auto& [id, s] : streams_) ids.push_back(id);
    for (int32_t id : ids)
      if (Stream* s = find(id)) pump(*s);
  }
  return nghttp2_session_want_read(session_) || nghttp2_session_want_write(session_);
}

bool Connection::run_timers() {
  for (;;) {
    if (timers_.empty() || timers_.begin()->first > Clock::now()) break;
    auto [id, f] = std::move(timers_.begin()->second);
    timers_.erase(timers_.begin());
    if (Stream* s = find(id); s && !s->finished) f(*s);
  }
  end_stalled_calls();
  return flush();
}

// A call that moved nothing for the call time-out ends with 4; one that
// cannot even take its trailers (no window for what it queued, or it
// ended and they still wait) is reset.
void Connection::end_stalled_calls() {
  auto now = Clock::now();
  std::vector<int32_t> stalled;
  for (auto& [id, s] : streams_)
    if (!s->reset && now - s->last_progress >= limits_.call_timeout) stalled.push_back(id);
  for (int32_t id : stalled) {
    Stream* s = find(id);
    if (!s) continue;
    s->last_progress = now;
    if (!s->finished && s->queued() == 0) {
      finish(*s, {4, "the call made no progress"});
    } else {
      s->reset = true;
      nghttp2_submit_rst_stream(session_, NGHTTP2_FLAG_NONE, id, NGHTTP2_CANCEL);
    }
  }
}

Clock::time_point Connection::next_timer() const {
  auto next = timers_.empty() ? Clock::time_point::max() : timers_.begin()->first;
  for (const auto& [id, s] : streams_)
    if (!s->reset) next = std::min(next, s->last_progress + limits_.call_timeout);
  return next;
}

void Connection::say_goodbye(const std::string& why) {
  nghttp2_submit_goaway(session_, NGHTTP2_FLAG_NONE, nghttp2_session_get_last_proc_stream_id(session_),
                        NGHTTP2_NO_ERROR, (const uint8_t*)why.data(), why.size());
  nghttp2_session_send(session_);
}

void Connection::after(int32_t id, Clock::duration d, std::function<void(Stream&)> f) {
  timers_.emplace(Clock::now() + d, std::make_pair(id, std::move(f)));
}

ssize_t Connection::send_cb(nghttp2_session*, const uint8_t* data, size_t len, int, void* user) {
  Connection& c = self(user);
  ssize_t n = ::send(c.fd_, data, len, MSG_NOSIGNAL);
  if (n < 0) {
    if (errno != EAGAIN && errno != EWOULDBLOCK) return NGHTTP2_ERR_CALLBACK_FAILURE;
    c.write_blocked_ = true;
    return NGHTTP2_ERR_WOULDBLOCK;
  }
  c.write_blocked_ = size_t(n) < len;
  c.last_activity_ = Clock::now();
  return n;
}

int Connection::begin_headers_cb(nghttp2_session* session, const nghttp2_frame* f, void* user) {
  if (f->hd.type != NGHTTP2_HEADERS || f->headers.cat != NGHTTP2_HCAT_REQUEST) return 0;
  auto s = std::make_unique<Stream>();
  s->id = f->hd.stream_id;
  nghttp2_session_set_stream_user_data(session, s->id, s.get());
  self(user).had_calls_ = true;
  self(user).streams_[s->id] = std::move(s);
  return 0;
}

int Connection::header_cb(nghttp2_session*, const nghttp2_frame* f, const uint8_t* name, size_t namelen,
                          const uint8_t* value, size_t valuelen, uint8_t, void* user) {
  Connection& c = self(user);
  Stream* s = c.find(f->hd.stream_id);
  if (!s || f->hd.type != NGHTTP2_HEADERS || f->headers.cat != NGHTTP2_HCAT_REQUEST) return 0;
  // The same count HTTP/2 uses for its header list size.
  s->header_bytes += namelen + valuelen + 32;
  if (s->header_bytes > c.limits_.max_header_bytes) return NGHTTP2_ERR_TEMPORAL_CALLBACK_FAILURE;
  std::string n((const char*)name, namelen), v((const char*)value, valuelen);
  if (n == ":method") s->http_method = v;
  else if (n == ":path") s->path = v;
  else if (n == "content-type") s->content_type = v;
  else if (n == "grpc-timeout") s->timeout = v;
  else if (n == "grpc-encoding") s->encoding = v;
  s->headers[n] = v;
  return 0;
}

int Connection::frame_recv_cb(nghttp2_session*, const nghttp2_frame* f, void* user) {
  Connection& c = self(user);
  Stream* s = c.find(f->hd.stream_id);
  if (!s) return 0;
  if (f->hd.type == NGHTTP2_HEADERS && f->headers.cat == NGHTTP2_HCAT_REQUEST) c.on_headers_done(*s);
  if ((f->hd.type == NGHTTP2_HEADERS || f->hd.type == NGHTTP2_DATA) && (f->hd.flags & NGHTTP2_FLAG_END_STREAM)) {
    if (Stream* still = c.find(f->hd.stream_id)) {
      still->half_closed = true;
      c.pump(*still);
    }
  }
  return 0;
}

int Connection::data_chunk_cb(nghttp2_session*, uint8_t, int32_t id, const uint8_t* data, size_t len, void* user) {
  Connection& c = self(user);
  if (Stream* s = c.find(id)) {
    c.on_data(*s, data, len);
  } else {
    nghttp2_session_consume(c.session_, id, len);
  }
  return 0;
}

int Connection::stream_close_cb(nghttp2_session* session, int32_t id, uint32_t, void* user) {
  Connection& c = self(user);
  if (Stream* s = c.find(id)) {
    // What the stream still held is the connection's window again.
    if (s->unconsumed) nghttp2_session_consume_connection(session, s->unconsumed);
    if (s->queued()) {
      c.queued_out_ -= s->queued();
      c.pump_needed_ = true;
    }
  }
  c.streams_.erase(id);
  // A finished call's deadline would otherwise stay queued for as long as
  // the client allowed (hours by default), one per call on the connection.
  for (auto it = c.timers_.begin(); it != c.timers_.end();)
    it = it->second.first == id ? c.timers_.erase(it) : std::next(it);
  return 0;
}

ssize_t Connection::read_cb(nghttp2_session*, int32_t, uint8_t* buf, size_t length, uint32_t* flags,
                            nghttp2_data_source* source, void* user) {
  Connection& c = self(user);
  Stream& s = *static_cast<Stream*>(source->ptr);
  bool was_congested = c.congested(s);
  size_t n = std::min(length, s.queued());
  std::memcpy(buf, s.outbuf.data() + s.out_pos, n);
  s.out_pos += n;
  c.queued_out_ -= n;
  if (n > 0) s.last_progress = Clock::now();
  if (was_congested && !c.congested(s)) c.pump_needed_ = true;
  if (s.queued() == 0) {
    std::string().swap(s.outbuf);
    s.out_pos = 0;
    if (s.finishing) {
      *flags |= NGHTTP2_DATA_FLAG_EOF | NGHTTP2_DATA_FLAG_NO_END_STREAM;
      c.submit_trailers(s);
    } else if (n == 0) {
      s.deferred = true;
      return NGHTTP2_ERR_DEFERRED;
    }
  }
  return ssize_t(n);
}

void Connection::on_headers_done(Stream& s) {
  // Not gRPC at all: HTTP's own answers.
  if (s.http_method != "POST") return answer_http_error(s, "405");
  if (!is_grpc_content_type(s.content_type)) return answer_http_error(s, "415");
  s.method = methods_.find(s.path);
  if (!s.method) return finish(s, {12, "unknown method " + s.path});
  if (encoding_of(s.encoding) == Encoding::unsupported)
    return finish(s, {12, "grpc-encoding " + s.encoding + " is not supported; accepted: " + kAcceptedEncodings});
  if (!s.timeout.empty()) {
    auto t = parse_grpc_timeout(s.timeout);
    if (!t) return finish(s, {13, "malformed grpc-timeout"});
    after(s.id, *t, [this](Stream& st) { finish(st, {4, "Deadline Exceeded"}); });
  }
  if (s.method->stream) s.handler = s.method->stream();
}

void Connection::on_data(Stream& s, const uint8_t* data, size_t len) {
  s.unconsumed += len;
  s.last_progress = Clock::now();
  if (s.finished) return release(s, len);  // the call is over: dropped
  s.inbuf.append((const char*)data, len);
  pump(s);
}

bool Connection::congested(const Stream& s) const {
  return s.queued() > limits_.stream_send_queue || queued_out_ > limits_.connection_send_queue;
}

void Connection::release(Stream& s, size_t n) {
  n = std::min(n, s.unconsumed);
  if (n == 0) return;
  s.unconsumed -= n;
  nghttp2_session_consume(session_, s.id, n);
}

// Splits the next complete message off the stream's input. False when
// there is none yet or the call has ended over a malformed one.
bool Connection::take_message(Stream& s, std::string& payload) {
  if (s.inbuf.size() < 5) return false;
  auto* b = (const uint8_t*)s.inbuf.data();
  size_t n = (size_t(b[1]) << 24) | (size_t(b[2]) << 16) | (size_t(b[3]) << 8) | b[4];
  // Refused on its length prefix, before any of it is buffered.
  if (n > limits_.max_request) return finish(s, {8, "request larger than 4 MiB"}), false;
  if (b[0] > 1) return finish(s, {13, "invalid compressed flag " + std::to_string(b[0])}), false;
  if (s.inbuf.size() < 5 + n) return false;
  bool compressed = b[0] == 1;
  payload = s.inbuf.substr(5, n);
  s.inbuf.erase(0, 5 + n);
  if (s.inbuf.empty()) std::string().swap(s.inbuf);
  if (!compressed) return true;
  if (encoding_of(s.encoding) != Encoding::zstd)
    return finish(s, {13, "a compressed message without grpc-encoding"}), false;
  std::string plain;
  if (grpc_zstd::zstd_decode({payload}, limits_.max_request, plain) != grpc_zstd::decode_status::ok)
    return finish(s, {13, "cannot decompress the request"}), false;
  payload = std::move(plain);
  return true;
}

// Hands the stream's complete requests to its call, as far as its replies
// can be queued; the bytes handled are given back to the client's window.
void Connection::pump(Stream& s) {
  while (!s.finished && !congested(s)) {
    size_t before = s.inbuf.size();
    std::string payload;
    if (!take_message(s, payload)) break;
    size_t framed = before - s.inbuf.size();
    if (!s.handler) {
      // Refused at the second message, not buffered until the client ends;
      // the one request keeps its window until it is answered.
      if (!s.requests.empty()) return finish(s, kNotOneMessage);
      s.requests.push_back(std::move(payload));
      continue;
    }
    std::unique_ptr<Message> m(methods_.new_message(s.method->descriptor->input_type()));
    if (!m->ParseFromString(payload)) return finish(s, {13, "cannot parse the request"});
    release(s, framed);
    Call call(*this, s);
    s.handler->on_message(*m, call);
  }
  // Whatever is left is less than a message: the client's end is seen once
  // every complete message before it was handled.
  if (s.finished || !s.half_closed || s.half_close_seen || congested(s)) return;
  s.half_close_seen = true;
  if (!s.inbuf.empty()) return finish(s, {13, "the request ends inside a message"});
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
  bool parsed = request->ParseFromString(s.requests[0]);
  s.requests.clear();
  release(s, s.unconsumed);
  if (!parsed) return finish(s, {13, "cannot parse the request"});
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

void Connection::answer_http_error(Stream& s, const char* code) {
  s.finished = true;
  static const std::string status = ":status", allow = "allow", post = "POST";
  std::string value = code;
  std::vector<nghttp2_nv> nva = {header(status, value)};
  if (value == "405") nva.push_back(header(allow, post));
  nghttp2_submit_response(session_, s.id, nva.data(), nva.size(), nullptr);
  release(s, s.unconsumed);
}

void Connection::start_response(Stream& s) {
  static const std::string status = ":status", ok = "200", ctype = "content-type", grpc = "application/grpc",
                           enc = "grpc-encoding", zstd = "zstdcompressor", accept = "grpc-accept-encoding";
  nghttp2_nv nva[] = {header(status, ok), header(ctype, grpc), header(enc, zstd), header(accept, kAcceptedEncodings)};
  nghttp2_data_provider prd;
  prd.source.ptr = &s;
  prd.read_callback = read_cb;
  nghttp2_submit_response(session_, s.id, nva, 4, &prd);
  s.response_started = true;
}

void Connection::send_message(Stream& s, const std::string& plain, bool corrupt) {
  if (!s.response_started) start_response(s);
  std::string packed, framed;
  if (!grpc_zstd::zstd_encode(plain, packed)) {
    framed = frame_message(plain, false);  // as the real service: sent plain
  } else {
    // A cut frame keeps its (transformed) header, so the client sees a
    // compressed reply that fails to decode.
    if (corrupt) packed.resize(packed.size() > 8 ? packed.size() - 4 : packed.size());
    framed = frame_message(packed, true);
  }
  s.outbuf += framed;
  queued_out_ += framed.size();
  if (s.deferred) {
    s.deferred = false;
    nghttp2_session_resume_data(session_, s.id);
  }
}

void Connection::finish(Stream& s, const CallStatus& st) {
  if (s.finished) return;
  s.finished = true;
  s.final_status = st;
  // Requests still held are dropped, and their bytes with them.
  std::string().swap(s.inbuf);
  s.requests.clear();
  release(s, s.unconsumed);
  if (!s.response_started) {
    // Trailers-only answer: one HEADERS frame that ends the stream.
    static const std::string status = ":status", ok = "200", ctype = "content-type", grpc = "application/grpc",
                             accept = "grpc-accept-encoding", gs = "grpc-status", gm = "grpc-message";
    std::string code = std::to_string(st.code), msg = percent_encode(st.message);
    std::vector<nghttp2_nv> nva = {header(status, ok), header(ctype, grpc), header(accept, kAcceptedEncodings),
                                   header(gs, code)};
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

}  // namespace api_service

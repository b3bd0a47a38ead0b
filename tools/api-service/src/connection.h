// One client connection of the service: gRPC over an HTTP/2 session
// (libnghttp2), driven by the server's event loop. Its memory is bounded:
// request bytes are taken from the client only as fast as they are handled
// (HTTP/2 flow control with manual window updates), and a stream whose
// replies are not being read stops taking requests.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include <nghttp2/nghttp2.h>

#include "method_table.h"

namespace api_service {

using Clock = std::chrono::steady_clock;

struct ConnectionLimits {
  size_t max_request = 4 * 1024 * 1024;        // gRPC's default receive limit, per message
  size_t receive_window = 8 * 1024 * 1024;     // request bytes one connection holds at once
  size_t stream_send_queue = 256 * 1024;       // reply bytes a stream queues before its requests wait
  size_t connection_send_queue = 4 * 1024 * 1024;  // the same for the whole connection
  uint32_t max_streams = 128;
  size_t max_header_bytes = 16 * 1024;  // per request
  // A call that moves no byte either way for this long is ended: one that
  // never ends, or whose client grants no window for its replies.
  Clock::duration call_timeout = std::chrono::seconds(60);
};

class Connection {
 public:
  Connection(int fd, const MethodTable& methods, const ConnectionLimits& limits);
  ~Connection();  // closes the socket
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // False when the session could not be set up.
  bool ok() const { return session_ != nullptr; }
  int fd() const { return fd_; }
  // The poll events this connection waits for now.
  short poll_events() const;
  // Reads and writes as far as poll allows; false once the connection is over.
  bool on_ready(short revents);
  // Runs the timers that are due; false once the connection is over.
  bool run_timers();
  Clock::time_point next_timer() const;  // time_point::max() without timers
  // Whether the client sent the HTTP/2 preface (the fixed string and its
  // SETTINGS). Until then it holds no slot and nothing it sends is handled.
  bool spoke() const { return spoke_; }
  bool seated() const { return seated_; }
  // Spoke and waits for the server to give it a slot or send it away.
  bool wants_seat() const { return spoke_ && !seated_; }
  Clock::time_point opened() const { return opened_; }
  // Gives it a slot: what it sent after the preface is handled now. False
  // once the connection is over.
  bool take_seat();
  // Open calls, and whether replies have been waiting for a socket the
  // client does not read from.
  bool has_streams() const { return !streams_.empty(); }
  // Whether the client has opened no call yet and took its slot less than
  // `grace` ago: it has not had time to send its first call.
  bool new_without_calls(Clock::duration grace) const {
    return seated_ && !had_calls_ && Clock::now() - seated_at_ < grace;
  }
  bool write_blocked() const { return write_blocked_; }
  Clock::time_point last_activity() const { return last_activity_; }
  // Request and reply bytes the connection's calls hold now.
  size_t held_bytes() const;
  // While the service as a whole holds too much, a connection that holds
  // bytes reads nothing more; its client waits in its own flow control.
  void set_reading_paused(bool paused) { reading_paused_ = paused; }
  // Says goodbye (GOAWAY) without waiting; the caller then drops the object.
  void say_goodbye(const std::string& why);

 private:
  struct Stream;
  class Call;

  static Connection& self(void* user) { return *static_cast<Connection*>(user); }
  Stream* find(int32_t id);

  bool flush();
  bool read_preface(const uint8_t* data, size_t len);
  void pump(Stream& s);
  bool congested(const Stream& s) const;
  void release(Stream& s, size_t n);
  bool take_message(Stream& s, std::string& payload);
  void on_headers_done(Stream& s);
  void on_data(Stream& s, const uint8_t* data, size_t len);
  void answer_unary(Stream& s);
  void answer_http_error(Stream& s, const char* status);
  void start_response(Stream& s);
  void send_message(Stream& s, const std::string& plain, bool corrupt);
  void finish(Stream& s, const CallStatus& st);
  void submit_trailers(Stream& s);
  void after(int32_t id, Clock::duration d, std::function<void(Stream&)> f);
  void end_stalled_calls();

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
  const ConnectionLimits limits_;
  nghttp2_session* session_ = nullptr;
  std::map<int32_t, std::unique_ptr<Stream>> streams_;
  std::multimap<Clock::time_point, std::pair<int32_t, std::function<void(Stream&)>>> timers_;
  size_t queued_out_ = 0;     // reply bytes of all streams not yet taken by nghttp2
  bool pump_needed_ = false;  // a congested stream drained: its requests may go on
  bool write_blocked_ = false;
  bool reading_paused_ = false;
  Clock::time_point last_activity_ = Clock::now();
  const Clock::time_point opened_ = Clock::now();
  std::string early_input_;  // bytes up to the preface and after it, until seated
  bool spoke_ = false;
  bool seated_ = false;
  Clock::time_point seated_at_{};
  bool had_calls_ = false;
};

}  // namespace api_service

// A raw HTTP/2 client (libnghttp2, prior knowledge) for the service's wire
// tests: any headers and body bytes, many streams, and clients that behave
// badly on purpose (never open their receive window, stop reading).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nghttp2/nghttp2.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

using Headers = std::vector<std::pair<std::string, std::string>>;

// A gRPC request's headers for a path, with the given ones added or replaced.
inline Headers grpc_headers(int port, const std::string& path, const Headers& changes = {}) {
  Headers h = {{":method", "POST"},
               {":scheme", "http"},
               {":path", path},
               {":authority", "127.0.0.1:" + std::to_string(port)},
               {"content-type", "application/grpc"},
               {"te", "trailers"}};
  for (const auto& [k, v] : changes) {
    bool replaced = false;
    for (auto& [hk, hv] : h)
      if (hk == k) hv = v, replaced = true;
    if (!replaced) h.emplace_back(k, v);
  }
  return h;
}

// Length-prefixed message with any flag byte.
inline std::string grpc_frame(const std::string& payload, unsigned char flag = 0) {
  std::string out(1, char(flag));
  uint32_t n = uint32_t(payload.size());
  for (int shift : {24, 16, 8, 0}) out.push_back(char(n >> shift));
  return out + payload;
}

// A TCP connection to 127.0.0.1:port.
inline int connect_loopback(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(uint16_t(port));
  if (connect(fd, (sockaddr*)&a, sizeof a) != 0) {
    close(fd);
    throw std::runtime_error("connect failed");
  }
  return fd;
}

struct H2Reply {
  std::map<std::string, std::string> headers;   // response headers
  std::map<std::string, std::string> trailers;  // trailers
  std::string body;
  bool closed = false;

  // A status field from the trailers, or from a trailers-only reply.
  std::string status(const std::string& key) const {
    auto it = trailers.find(key);
    if (it != trailers.end()) return it->second;
    it = headers.find(key);
    return it == headers.end() ? "" : it->second;
  }
};

struct H2ClientOptions {
  bool open_receive_window = true;    // false: never send WINDOW_UPDATE (replies stop at 64 KiB)
  bool large_receive_window = false;  // offer the largest windows HTTP/2 allows
};

class H2Client {
 public:
  using Options = H2ClientOptions;

  explicit H2Client(int port, Options o = Options{}) {
    fd_ = connect_loopback(port);

    nghttp2_session_callbacks* cbs;
    nghttp2_session_callbacks_new(&cbs);
    nghttp2_session_callbacks_set_send_callback(cbs, [](nghttp2_session*, const uint8_t* d, size_t len, int,
                                                        void* u) -> ssize_t {
      ssize_t n = send(static_cast<H2Client*>(u)->fd_, d, len, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0) return errno == EAGAIN ? NGHTTP2_ERR_WOULDBLOCK : NGHTTP2_ERR_CALLBACK_FAILURE;
      return n;
    });
    nghttp2_session_callbacks_set_on_header_callback(
        cbs, [](nghttp2_session*, const nghttp2_frame* f, const uint8_t* name, size_t namelen, const uint8_t* value,
                size_t valuelen, uint8_t, void* u) -> int {
          H2Reply& r = static_cast<H2Client*>(u)->replies_[f->hd.stream_id];
          (f->headers.cat == NGHTTP2_HCAT_HEADERS ? r.trailers : r.headers)[std::string((const char*)name, namelen)] =
              std::string((const char*)value, valuelen);
          return 0;
        });
    nghttp2_session_callbacks_set_on_data_chunk_recv_callback(
        cbs, [](nghttp2_session*, uint8_t, int32_t id, const uint8_t* d, size_t len, void* u) -> int {
          static_cast<H2Client*>(u)->replies_[id].body.append((const char*)d, len);
          return 0;
        });
    nghttp2_session_callbacks_set_on_frame_recv_callback(cbs, [](nghttp2_session*, const nghttp2_frame* f,
                                                                 void* u) -> int {
      if (f->hd.type == NGHTTP2_SETTINGS && !(f->hd.flags & NGHTTP2_FLAG_ACK))
        static_cast<H2Client*>(u)->server_settings_ = true;
      return 0;
    });
    nghttp2_session_callbacks_set_on_stream_close_callback(cbs, [](nghttp2_session*, int32_t id, uint32_t,
                                                                   void* u) -> int {
      static_cast<H2Client*>(u)->replies_[id].closed = true;
      return 0;
    });
    nghttp2_option* opt;
    nghttp2_option_new(&opt);
    nghttp2_option_set_no_auto_window_update(opt, o.open_receive_window ? 0 : 1);
    nghttp2_session_client_new2(&session_, cbs, this, opt);
    nghttp2_option_del(opt);
    nghttp2_session_callbacks_del(cbs);
    if (o.large_receive_window) {
      nghttp2_settings_entry window{NGHTTP2_SETTINGS_INITIAL_WINDOW_SIZE, NGHTTP2_MAX_WINDOW_SIZE};
      nghttp2_submit_settings(session_, NGHTTP2_FLAG_NONE, &window, 1);
      nghttp2_session_set_local_window_size(session_, NGHTTP2_FLAG_NONE, 0, NGHTTP2_MAX_WINDOW_SIZE);
    } else {
      nghttp2_submit_settings(session_, NGHTTP2_FLAG_NONE, nullptr, 0);
    }
  }
  ~H2Client() {
    nghttp2_session_del(session_);
    close(fd_);
  }
  H2Client(const H2Client&) = delete;
  H2Client& operator=(const H2Client&) = delete;

  // Opens a stream sending `body` `repeat` times over (as flow control
  // allows); end_stream false keeps the client's side open afterwards.
  int32_t submit(const Headers& headers, std::shared_ptr<const std::string> body, size_t repeat = 1,
                 bool end_stream = true) {
    std::vector<nghttp2_nv> nva;
    for (auto& [k, v] : headers)
      nva.push_back({(uint8_t*)k.data(), (uint8_t*)v.data(), k.size(), v.size(), NGHTTP2_NV_FLAG_NONE});
    auto out = std::make_unique<Outgoing>(Outgoing{std::move(body), repeat, 0, end_stream});
    nghttp2_data_provider prd;
    prd.source.ptr = out.get();
    prd.read_callback = [](nghttp2_session*, int32_t, uint8_t* buf, size_t length, uint32_t* flags,
                           nghttp2_data_source* src, void*) -> ssize_t {
      auto* o = static_cast<Outgoing*>(src->ptr);
      size_t size = o->bytes->size(), total = size * o->repeat;
      size_t k = size ? std::min({length, total - o->sent, size - o->sent % size}) : 0;
      if (k) std::memcpy(buf, o->bytes->data() + o->sent % size, k);
      o->sent += k;
      if (o->sent == total) {
        if (o->end_stream) *flags |= NGHTTP2_DATA_FLAG_EOF;
        else if (k == 0) return NGHTTP2_ERR_DEFERRED;
      }
      return ssize_t(k);
    };
    int32_t id = nghttp2_submit_request(session_, nullptr, nva.data(), nva.size(), &prd, nullptr);
    if (id < 0) throw std::runtime_error("cannot submit a request");
    outgoing_[id] = std::move(out);
    replies_[id];
    return id;
  }
  int32_t submit(const Headers& headers, const std::string& body) {
    return submit(headers, std::make_shared<const std::string>(body));
  }

  // Reads and writes until done() holds or the time is up; reading=false
  // only writes (a client that never reads its socket). False when the
  // time ran out or the connection ended first.
  bool run(std::chrono::milliseconds limit, const std::function<bool()>& done = [] { return false; },
           bool reading = true) {
    auto end = std::chrono::steady_clock::now() + limit;
    uint8_t buf[16384];
    while (!done()) {
      if (nghttp2_session_send(session_) != 0) return false;
      if (done()) return true;
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{fd_, short((reading ? POLLIN : 0) | (nghttp2_session_want_write(session_) ? POLLOUT : 0)), 0};
      if (poll(&p, 1, int(std::min<long>(left.count(), 50))) < 0) return false;
      if (reading && (p.revents & (POLLIN | POLLHUP | POLLERR))) {
        ssize_t got = recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
        if (got == 0 || (got < 0 && errno != EAGAIN)) {
          ended_ = true;
          return done();
        }
        if (got > 0 && nghttp2_session_mem_recv(session_, buf, size_t(got)) < 0) return false;
      }
    }
    return true;
  }

  bool closed(int32_t id) const { return replies_.at(id).closed; }
  const H2Reply& reply(int32_t id) const { return replies_.at(id); }
  // The server ended the connection.
  bool ended() const { return ended_; }
  // The server's settings came and everything queued (their
  // acknowledgement included) went out: the client sends nothing more
  // until it is given more to send.
  bool settled() const { return server_settings_ && !nghttp2_session_want_write(session_); }
  int local_port() const {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    getsockname(fd_, (sockaddr*)&a, &len);
    return ntohs(a.sin_port);
  }

 private:
  struct Outgoing {
    std::shared_ptr<const std::string> bytes;
    size_t repeat = 1;
    size_t sent = 0;
    bool end_stream = true;
  };
  int fd_ = -1;
  nghttp2_session* session_ = nullptr;
  std::map<int32_t, std::unique_ptr<Outgoing>> outgoing_;
  std::map<int32_t, H2Reply> replies_;
  bool ended_ = false;
  bool server_settings_ = false;
};

// One call: headers and body, until the stream closes (10 s at most).
inline H2Reply h2_call(int port, const Headers& headers, const std::string& body) {
  H2Client c(port);
  int32_t id = c.submit(headers, body);
  c.run(std::chrono::seconds(10), [&] { return c.closed(id); });
  return c.reply(id);
}

// A gRPC server of the test's own on a free loopback port that answers
// every call with raw bytes over h2c (prior knowledge, libnghttp2): the
// DATA payload and the trailers come from the test as they are, so it can
// send what a real gRPC server never would (no message, a length prefix
// that promises more than arrives, a status code outside gRPC's range).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nghttp2/nghttp2.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

class RawGrpcServer {
 public:
  struct Answer {
    std::string body;  // DATA bytes as sent: length prefixes and messages
    std::string status = "0";
    std::string message;
  };
  // Gets the method path and the request's DATA bytes.
  using Responder = std::function<Answer(const std::string& path, const std::string& request)>;

  // One length-prefixed, uncompressed message.
  static std::string framed(const std::string& message) {
    std::string out(1, '\0');
    uint32_t n = uint32_t(message.size());
    for (int shift : {24, 16, 8, 0}) out.push_back(char(n >> shift));
    return out + message;
  }

  explicit RawGrpcServer(Responder responder) : responder_(std::move(responder)) {
    listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (listen_ < 0 || bind(listen_, (sockaddr*)&a, sizeof a) != 0 || listen(listen_, 16) != 0 ||
        getsockname(listen_, (sockaddr*)&a, &len) != 0)
      throw std::runtime_error("raw grpc server: cannot listen");
    port_ = ntohs(a.sin_port);
    if (pipe2(stop_, O_CLOEXEC) != 0) throw std::runtime_error("raw grpc server: pipe failed");
    acceptor_ = std::thread([this] { acceptLoop(); });
  }

  ~RawGrpcServer() {
    (void)!write(stop_[1], "x", 1);
    acceptor_.join();
    for (auto& t : connections_) t.join();
    close(listen_);
    close(stop_[0]);
    close(stop_[1]);
  }
  RawGrpcServer(const RawGrpcServer&) = delete;
  RawGrpcServer& operator=(const RawGrpcServer&) = delete;

  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  struct StreamState {
    std::string path, request, body;
    size_t sent = 0;
    Answer answer;
  };
  struct Connection {
    RawGrpcServer* server;
    int fd;
    std::map<int32_t, StreamState> streams;
  };

  // Waits for the socket or the stop signal; false on stop.
  bool waitReadable(int fd) {
    pollfd p[2] = {{fd, POLLIN, 0}, {stop_[0], POLLIN, 0}};
    while (poll(p, 2, -1) < 0) {
    }
    return !(p[1].revents & POLLIN);
  }

  void acceptLoop() {
    while (waitReadable(listen_)) {
      int fd = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) connections_.emplace_back([this, fd] { serve(fd); });
    }
  }

  static int respond(nghttp2_session* session, Connection& c, int32_t id) {
    StreamState& s = c.streams[id];
    s.answer = c.server->responder_(s.path, s.request);
    s.body = s.answer.body;
    const nghttp2_nv headers[] = {nv(":status", "200"), nv("content-type", "application/grpc")};
    nghttp2_data_provider data;
    data.source.ptr = &c;
    data.read_callback = [](nghttp2_session* session, int32_t id, uint8_t* buf, size_t length, uint32_t* flags,
                            nghttp2_data_source* src, void*) -> ssize_t {
      auto* conn = static_cast<Connection*>(src->ptr);
      StreamState& s = conn->streams[id];
      size_t n = std::min(length, s.body.size() - s.sent);
      memcpy(buf, s.body.data() + s.sent, n);
      s.sent += n;
      if (s.sent == s.body.size()) {
        // The stream ends with the trailers, not with the data.
        *flags |= NGHTTP2_DATA_FLAG_EOF | NGHTTP2_DATA_FLAG_NO_END_STREAM;
        std::vector<nghttp2_nv> trailers = {nv("grpc-status", s.answer.status)};
        if (!s.answer.message.empty()) trailers.push_back(nv("grpc-message", s.answer.message));
        nghttp2_submit_trailer(session, id, trailers.data(), trailers.size());
      }
      return ssize_t(n);
    };
    return nghttp2_submit_response(session, id, headers, 2, &data);
  }

  // The value is not copied: it must outlive the submission (a literal, or
  // a string of the stream's state).
  static nghttp2_nv nv(const char* name, std::string_view value) {
    return {(uint8_t*)name, (uint8_t*)value.data(), strlen(name), value.size(), NGHTTP2_NV_FLAG_NONE};
  }

  void serve(int fd) {
    Connection c{this, fd, {}};
    nghttp2_session_callbacks* cbs;
    nghttp2_session_callbacks_new(&cbs);
    nghttp2_session_callbacks_set_send_callback(
        cbs, [](nghttp2_session*, const uint8_t* d, size_t len, int, void* u) -> ssize_t {
          ssize_t n = send(static_cast<Connection*>(u)->fd, d, len, MSG_NOSIGNAL);
          return n < 0 ? NGHTTP2_ERR_CALLBACK_FAILURE : n;
        });
    nghttp2_session_callbacks_set_on_header_callback(
        cbs, [](nghttp2_session*, const nghttp2_frame* f, const uint8_t* name, size_t namelen, const uint8_t* value,
                size_t valuelen, uint8_t, void* u) -> int {
          if (std::string((const char*)name, namelen) == ":path")
            static_cast<Connection*>(u)->streams[f->hd.stream_id].path.assign((const char*)value, valuelen);
          return 0;
        });
    nghttp2_session_callbacks_set_on_data_chunk_recv_callback(
        cbs, [](nghttp2_session*, uint8_t, int32_t id, const uint8_t* d, size_t len, void* u) -> int {
          static_cast<Connection*>(u)->streams[id].request.append((const char*)d, len);
          return 0;
        });
    nghttp2_session_callbacks_set_on_frame_recv_callback(
        cbs, [](nghttp2_session* session, const nghttp2_frame* f, void* u) -> int {
          bool request = f->hd.type == NGHTTP2_HEADERS || f->hd.type == NGHTTP2_DATA;
          if (request && (f->hd.flags & NGHTTP2_FLAG_END_STREAM))
            return respond(session, *static_cast<Connection*>(u), f->hd.stream_id);
          return 0;
        });
    nghttp2_session* session;
    nghttp2_session_server_new(&session, cbs, &c);
    nghttp2_session_callbacks_del(cbs);
    nghttp2_submit_settings(session, NGHTTP2_FLAG_NONE, nullptr, 0);
    uint8_t buf[16384];
    while (nghttp2_session_send(session) == 0 && waitReadable(fd)) {
      ssize_t got = recv(fd, buf, sizeof buf, 0);
      if (got <= 0 || nghttp2_session_mem_recv(session, buf, size_t(got)) < 0) break;
    }
    nghttp2_session_del(session);
    close(fd);
  }

  Responder responder_;
  int listen_ = -1;
  int port_ = 0;
  int stop_[2] = {-1, -1};
  std::thread acceptor_;
  std::vector<std::thread> connections_;  // touched by the acceptor only, joined after it
};

#include "h2c_grpc_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace api_service {
namespace {

// Descriptors kept free of connections: the listener, the spare, standard
// streams, files opened while serving.
constexpr size_t kReservedDescriptors = 16;
constexpr auto kAcceptBackoff = std::chrono::milliseconds(100);
// A connection with calls that moved no byte for this long gives way to a
// new client when no connection without calls is left to close.
constexpr auto kStalledForEviction = std::chrono::seconds(1);
// A client that took its slot this recently and has opened no call yet is
// not idle: it has not had time to send its first call (a busy machine
// included). Without this, clients connecting at the same moment while
// calls held every slot sent each other away.
constexpr auto kFirstCallGrace = std::chrono::milliseconds(500);
// An HTTP/2 client sends its preface as soon as it connects; a connection
// that has not within this is closed.
constexpr auto kPrefaceDeadline = std::chrono::seconds(1);

// A client the service cannot take gets an empty SETTINGS frame and a
// GOAWAY (no stream processed, NO_ERROR, "too many connections") at once.
const unsigned char kRefusal[] = {
    0, 0, 0, 4, 0, 0, 0, 0, 0,                                            // SETTINGS
    0, 0, 28, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,                   // GOAWAY, last stream 0
    't', 'o', 'o', ' ', 'm', 'a', 'n', 'y', ' ', 'c', 'o', 'n', 'n', 'e', 'c', 't', 'i', 'o', 'n', 's'};

void refuse(int fd) {
  (void)::send(fd, kRefusal, sizeof kRefusal, MSG_NOSIGNAL | MSG_DONTWAIT);
  ::close(fd);
}

size_t connections_allowed(size_t wanted) {
  rlimit r{};
  if (::getrlimit(RLIMIT_NOFILE, &r) != 0 || r.rlim_cur == RLIM_INFINITY) return wanted;
  size_t usable = r.rlim_cur > kReservedDescriptors ? size_t(r.rlim_cur) - kReservedDescriptors : 1;
  return std::max<size_t>(1, std::min(wanted, usable));
}

}  // namespace

H2cGrpcServer::H2cGrpcServer(const MethodTable& methods, const ServerOptions& options)
    : methods_(methods), options_(options) {
  options_.max_connections = connections_allowed(options_.max_connections);
}

H2cGrpcServer::~H2cGrpcServer() {
  connections_.clear();
  if (listen_fd_ >= 0) ::close(listen_fd_);
  if (spare_fd_ >= 0) ::close(spare_fd_);
}

int H2cGrpcServer::listen(int port) {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listen_fd_ < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
  int one = 1;
  ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(uint16_t(port));
  if (::bind(listen_fd_, (sockaddr*)&a, sizeof a) != 0 || ::listen(listen_fd_, 128) != 0) {
    std::string why = std::strerror(errno);
    if (errno == EADDRINUSE) why = "port " + std::to_string(port) + " is already in use";
    throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + why);
  }
  socklen_t len = sizeof a;
  ::getsockname(listen_fd_, (sockaddr*)&a, &len);
  spare_fd_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  return ntohs(a.sin_port);
}

void H2cGrpcServer::serve() {
  std::vector<pollfd> fds;
  std::vector<Connection*> owners;  // parallel to fds; null for the listener and the stop descriptor
  for (;;) {
    fds.clear();
    owners.clear();
    if (Clock::now() >= accept_paused_until_) {
      fds.push_back({listen_fd_, POLLIN, 0});
      owners.push_back(nullptr);
    }
    if (options_.stop_fd >= 0) {
      fds.push_back({options_.stop_fd, POLLIN, 0});
      owners.push_back(nullptr);
    }
    for (auto& [fd, c] : connections_) {
      fds.push_back({fd, c->poll_events(), 0});
      owners.push_back(c.get());
    }
    if (::poll(fds.data(), fds.size(), poll_timeout_ms()) < 0 && errno != EINTR)
      throw std::runtime_error(std::string("poll: ") + std::strerror(errno));

    std::vector<int> over;
    for (size_t i = 0; i < fds.size(); ++i) {
      if (!fds[i].revents) continue;
      if (owners[i]) {
        if (!owners[i]->on_ready(fds[i].revents)) over.push_back(fds[i].fd);
      } else if (fds[i].fd == options_.stop_fd) {
        char buf[256];
        ssize_t n = ::read(options_.stop_fd, buf, sizeof buf);
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) return;
      }
    }
    for (int fd : over) connections_.erase(fd);
    // Seated and accepted after the others were served, so a refused or
    // evicted connection is never one poll just reported on.
    seat_speakers();
    if (!fds.empty() && fds[0].fd == listen_fd_ && fds[0].revents) accept_pending();

    over.clear();
    for (auto& [fd, c] : connections_)
      if (!c->run_timers()) over.push_back(fd);
    for (int fd : over) connections_.erase(fd);
    close_idle_connections();
    share_memory_budget();
  }
}

void H2cGrpcServer::share_memory_budget() {
  size_t held = 0;
  for (auto& [fd, c] : connections_) held += c->held_bytes();
  bool over = held >= options_.memory_budget;
  for (auto& [fd, c] : connections_) c->set_reading_paused(over);
}

void H2cGrpcServer::accept_pending() {
  for (int i = 0; i < 64; ++i) {
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd >= 0) {
      admit(fd);
      continue;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK) return;
    if (errno == EINTR || errno == ECONNABORTED || errno == EPROTO) continue;
    if ((errno == EMFILE || errno == ENFILE) &&
        (evict_silent_connection() || evict_idle_connection() || evict_stalled_connection()))
      continue;
    if ((errno == EMFILE || errno == ENFILE) && spare_fd_ >= 0) {
      // Out of descriptors with every connection busy: the spare one takes
      // the waiting client just long enough to refuse it, so it is not left
      // hanging and the listener does not stay readable forever.
      ::close(spare_fd_);
      int refused = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (refused >= 0) refuse(refused);
      spare_fd_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
      if (refused >= 0 && spare_fd_ >= 0) continue;
    }
    // Whatever else went wrong, the listener is looked at again a little
    // later instead of in a busy loop.
    accept_paused_until_ = Clock::now() + kAcceptBackoff;
    return;
  }
}

// A new client holds no slot until it has sent the HTTP/2 preface: one
// that never speaks cannot send away a client that does. Those not yet
// heard from wait beside the slots, as many as there are slots; the one
// silent longest goes to make room for another.
void H2cGrpcServer::admit(int fd) {
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  auto c = std::make_unique<Connection>(fd, methods_, options_.limits);
  if (!c->ok()) return;  // closes the socket
  // Sends the server's SETTINGS, and reads the preface when it came first.
  if (!c->on_ready(POLLIN)) return;
  if (!c->spoke() && count_if([](const Connection& k) { return !k.spoke(); }) >= options_.max_connections)
    evict_silent_connection();
  connections_[fd] = std::move(c);
  if (connections_[fd]->wants_seat()) seat(fd);
}

// Clients that sent their preface take a slot, making room as a new client
// does, or are sent away.
void H2cGrpcServer::seat_speakers() {
  std::vector<int> waiting;
  for (auto& [fd, c] : connections_)
    if (c->wants_seat()) waiting.push_back(fd);
  for (int fd : waiting) seat(fd);
}

void H2cGrpcServer::seat(int fd) {
  auto it = connections_.find(fd);
  if (it == connections_.end()) return;
  Connection& c = *it->second;
  bool room = count_if([](const Connection& k) { return k.seated(); }) < options_.max_connections ||
              evict_idle_connection() || evict_stalled_connection();
  if (!room) {
    c.say_goodbye("too many connections");
    connections_.erase(fd);
  } else if (!c.take_seat()) {
    connections_.erase(fd);
  }
}

size_t H2cGrpcServer::count_if(const std::function<bool(const Connection&)>& which) const {
  size_t n = 0;
  for (const auto& [fd, c] : connections_) n += which(*c);
  return n;
}

// The connection that has been silent longest goes first.
bool H2cGrpcServer::evict_silent_connection() {
  auto oldest = connections_.end();
  for (auto it = connections_.begin(); it != connections_.end(); ++it)
    if (!it->second->spoke() && (oldest == connections_.end() || it->second->opened() < oldest->second->opened()))
      oldest = it;
  if (oldest == connections_.end()) return false;
  connections_.erase(oldest);
  return true;
}

// Makes room for a new client by closing the connection without calls that
// was quiet longest; false when every connection has calls open or is new.
bool H2cGrpcServer::evict_idle_connection() {
  auto oldest = connections_.end();
  for (auto it = connections_.begin(); it != connections_.end(); ++it)
    if (it->second->seated() && !it->second->has_streams() && !it->second->new_without_calls(kFirstCallGrace) &&
        (oldest == connections_.end() || it->second->last_activity() < oldest->second->last_activity()))
      oldest = it;
  if (oldest == connections_.end()) return false;
  oldest->second->say_goodbye("too many connections");
  connections_.erase(oldest);
  return true;
}

// Failing that, the holder of calls quiet longest gives way when nothing
// moved on it for a while: calls that never end must not keep new clients
// out.
bool H2cGrpcServer::evict_stalled_connection() {
  auto oldest = connections_.end();
  for (auto it = connections_.begin(); it != connections_.end(); ++it)
    if (it->second->has_streams() &&
        (oldest == connections_.end() || it->second->last_activity() < oldest->second->last_activity()))
      oldest = it;
  if (oldest == connections_.end() || Clock::now() - oldest->second->last_activity() < kStalledForEviction)
    return false;
  oldest->second->say_goodbye("too many connections");
  connections_.erase(oldest);
  return true;
}

// A connection without calls, or one whose client stopped reading, is
// closed once it has been quiet for the idle time; one that never sent its
// preface, at the preface's deadline.
void H2cGrpcServer::close_idle_connections() {
  auto now = Clock::now();
  for (auto it = connections_.begin(); it != connections_.end();) {
    Connection& c = *it->second;
    if (!c.spoke() && now - c.opened() >= kPrefaceDeadline) {
      it = connections_.erase(it);
    } else if ((!c.has_streams() || c.write_blocked()) && now - c.last_activity() >= options_.idle_timeout) {
      c.say_goodbye("idle");
      it = connections_.erase(it);
    } else {
      ++it;
    }
  }
}

int H2cGrpcServer::poll_timeout_ms() const {
  auto now = Clock::now();
  auto next = now + std::chrono::minutes(1);
  if (accept_paused_until_ > now) next = std::min(next, accept_paused_until_);
  for (const auto& [fd, c] : connections_) {
    next = std::min(next, c->next_timer());
    if (!c->spoke()) next = std::min(next, c->opened() + kPrefaceDeadline);
    if (!c->has_streams() || c->write_blocked()) next = std::min(next, c->last_activity() + options_.idle_timeout);
  }
  if (next <= now) return 0;
  return int(std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count() + 1);
}

}  // namespace api_service

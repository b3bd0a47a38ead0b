// The service's connections as the kernel counts them, for tests that wait
// on what the service did rather than on a length of time: the sockets it
// holds open, the clients still waiting to be accepted, and the bytes a
// client sent that it has not read yet.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>

// Connections the service holds open (its sockets but the listener).
inline int service_connections(pid_t pid) {
  std::string dir = "/proc/" + std::to_string(pid) + "/fd";
  DIR* d = opendir(dir.c_str());
  if (!d) return -1;
  int sockets = 0;
  while (dirent* e = readdir(d)) {
    char target[64];
    ssize_t n = readlink((dir + "/" + e->d_name).c_str(), target, sizeof target - 1);
    if (n > 0 && std::string(target, size_t(n)).rfind("socket:", 0) == 0) ++sockets;
  }
  closedir(d);
  return sockets - 1;
}

namespace service_sockets_detail {

// The send and receive queues of the loopback socket bound to local_port
// (and connected from remote_port, unless 0) in state st: for a listener
// the receive queue counts the clients not yet accepted; for a connection
// the send queue holds bytes not yet acknowledged (a small write may wait
// there for an acknowledgement), the receive queue bytes not yet read.
// {-1, -1} when there is no such socket.
inline std::pair<long, long> queues(int local_port, int remote_port, const char* st) {
  std::ifstream in("/proc/net/tcp");
  std::string line;
  std::getline(in, line);
  char local[16], remote[16];
  std::snprintf(local, sizeof local, "0100007F:%04X", local_port);
  std::snprintf(remote, sizeof remote, "0100007F:%04X", remote_port);
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string slot, l, r, state, q;
    fields >> slot >> l >> r >> state >> q;
    if (l != local || state != st || (remote_port && r != remote)) continue;
    return {std::stol(q.substr(0, q.find(':')), nullptr, 16), std::stol(q.substr(q.find(':') + 1), nullptr, 16)};
  }
  return {-1, -1};
}

}  // namespace service_sockets_detail

// Clients that connected and are not accepted yet.
inline long waiting_to_be_accepted(int port) { return service_sockets_detail::queues(port, 0, "0A").second; }

// Bytes a client on client_port wrote that the service has not read yet
// (-1 when either end is gone).
inline long unread_by_service(int port, int client_port) {
  auto client = service_sockets_detail::queues(client_port, port, "01");
  auto service = service_sockets_detail::queues(port, client_port, "01");
  if (client.first < 0 || service.second < 0) return -1;
  return client.first + service.second;
}

#pragma once
// Peers that open a connection to a server, send half a request head and
// then nothing, until the test ends: what a stalled or hostile client does
// to a server's worker threads.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

class StalledPeers {
 public:
  StalledPeers(uint16_t port, int count) {
    for (int i = 0; i < count; ++i) {
      const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in addr{};
      addr.sin_family = AF_INET;
      addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      addr.sin_port = htons(port);
      if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        if (fd >= 0) ::close(fd);
        continue;
      }
      static const char half[] = "GET /getmenu HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Le";
      [[maybe_unused]] const ssize_t n = ::send(fd, half, sizeof half - 1, MSG_NOSIGNAL);
      fds_.push_back(fd);
    }
  }
  ~StalledPeers() {
    for (int fd : fds_) ::close(fd);
  }
  StalledPeers(const StalledPeers&) = delete;
  StalledPeers& operator=(const StalledPeers&) = delete;

  int Count() const { return static_cast<int>(fds_.size()); }

 private:
  std::vector<int> fds_;
};

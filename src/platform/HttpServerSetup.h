#pragma once
// What every cpp-httplib server of the project does, the program's own and
// those of the simulators and tests, now and in later work:
//
//  - Its listening socket gets SO_REUSEADDR and nothing else. Debian's
//    cpp-httplib sets SO_REUSEPORT instead, with which a second listener of
//    the same user (a second program folder, a stale simulator) binds the
//    same port and the kernel silently splits the connections between them,
//    and whose TIME-WAIT sockets refuse an ordinary listener for a minute.
//    A taken port now fails to bind, and the caller logs it.
//  - Each connection gets a worker thread of its own, made as connections
//    arrive and kept for later ones (at most kMaxConnectionThreads; beyond
//    that connections wait their turn). A peer that stalls half-way through
//    its request holds only its own thread, for the read time-out, never the
//    answer to anybody else: the library's fixed pool lets a few dozen
//    stalled peers keep every valid request waiting for many seconds.
//  - Time-outs of kReadTimeout, kWriteTimeout and kKeepAliveTimeout, and
//    request bodies of at most `maxBody` bytes.
//  - A listen queue of SOMAXCONN instead of the library's 5, so that
//    clients arriving together are not held back a second for their retry.
//
//   httplib::Server server;
//   platform::PrepareHttpServer(server);
//   server.Get(...);
//   const int port = platform::BindHttpServer(server, "127.0.0.1", wanted);  // -1: refused
//   std::thread runs server.listen_after_bind(); wait until server.is_running()
//   before server.stop() may be called.

#include <chrono>
#include <cstddef>
#include <cstdint>

#include <sys/socket.h>

namespace httplib {
class Server;
}

namespace platform {

constexpr size_t kMaxConnectionThreads = 512;
constexpr std::chrono::seconds kReadTimeout{5};
constexpr std::chrono::seconds kWriteTimeout{5};
constexpr std::chrono::seconds kKeepAliveTimeout{5};
constexpr size_t kMaxRequestBody = 4 * 1024 * 1024;

// The socket option, for a server bound by other means.
inline void ServerSocketOptions(int sock) {
  int yes = 1;
  ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

// Sets everything above but the listen queue; call it before the server
// binds.
void PrepareHttpServer(httplib::Server& server, size_t maxBody = kMaxRequestBody);

// Binds a prepared server to host:port (port 0: any free one) with the long
// listen queue; the port bound, or -1 when the port cannot be had.
int BindHttpServer(httplib::Server& server, const char* host, uint16_t port);

}  // namespace platform

#pragma once
// The socket set-up every cpp-httplib server of the project uses: SO_REUSEADDR
// only. Debian's cpp-httplib sets SO_REUSEPORT instead, with which a second
// listener binds the same port and silently takes half the connections.

#include <sys/socket.h>

namespace platform {

inline void ServerSocketOptions(int sock) {
  int yes = 1;
  ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

}  // namespace platform

// Use: server.set_socket_options(platform::ServerSocketOptions);

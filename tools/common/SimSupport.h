#pragma once
// What the payment services' simulators share: their start (SIGTERM and
// SIGINT as events of the main loop, a held port that refuses connections)
// and the fault knobs that count down. Their HTTP servers take the
// project's common set-up (platform/HttpServerSetup.h).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/signalfd.h>
#include <sys/socket.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace simsupport {

// Blocks SIGTERM and SIGINT in this thread and every thread made from it,
// and gives them as a file descriptor to watch.
inline int StopSignals() {
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  return ::signalfd(-1, &stop, SFD_CLOEXEC);
}

// A port on 127.0.0.1 that is taken but answers nothing: connecting to it
// is refused. The port, or -1.
inline int HoldPort(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return -1;
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  return ntohs(addr.sin_port);
}

inline int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The knob of a kind for one more request; one with `times` left goes when
// they are used up. The caller holds the lock of the map.
template <class Knob>
std::optional<Knob> TakeKnob(std::map<std::string, Knob>& knobs, const std::string& kind) {
  const auto it = knobs.find(kind);
  if (it == knobs.end()) return std::nullopt;
  Knob k = it->second;
  if (it->second.times > 0 && --it->second.times == 0) knobs.erase(it);
  return k;
}

}  // namespace simsupport

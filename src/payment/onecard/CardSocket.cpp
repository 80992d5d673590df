/*
 * Keeps one TCP connection to the card server open from a background thread and passes the bytes
 * both ways as hex text. SynchFunc has to come before SetSocket, because a callback given while
 * the thread runs is ignored. SetSocket starts Run, which connects, publishes the descriptor in
 * FFd for OnSend, reads until the connection ends, and then waits and starts over. Close ends all
 * of this through the stop token and the eventfd FWakeFd, which both polls of the thread watch
 * next to the socket.
 */
#include "payment/onecard/CardSocket.h"

#include "Public/LogUtils.h"
#include "payment/onecard/CardCodec.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace onecard {
namespace {

// Tries the text as a dotted address first and asks the name resolver only when that fails; of
// several results the first is taken.
bool ResolveIPv4(const QString& address, in_addr& out) {
  const QByteArray text = address.trimmed().toLocal8Bit();
  if (inet_pton(AF_INET, text.constData(), &out) == 1) return true;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(text.constData(), nullptr, &hints, &found) != 0 || found == nullptr) return false;
  out = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
  freeaddrinfo(found);
  return true;
}

}  // namespace

TCardSocket::TCardSocket() : TCardSocket(TOptions()) {}

TCardSocket::TCardSocket(TOptions options)
    : FOptions(options), FWakeFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

TCardSocket::~TCardSocket() {
  Close();
  if (FWakeFd >= 0) ::close(FWakeFd);
}

void TCardSocket::SynchFunc(TReceive callback) {
  // Only while no thread runs that could be calling the old one.
  if (!FThread.joinable()) FCallback = std::move(callback);
}

void TCardSocket::SetSocket(const QString& address, uint16_t port, int timeoutMs) {
  Close();
  uint64_t drain = 0;
  // The Wake in Close leaves the eventfd readable. Without emptying it, the new thread's first
  // poll would take the old wake for its own and drop the connection.
  while (FWakeFd >= 0 && ::read(FWakeFd, &drain, sizeof drain) > 0) {
  }
  FThread = std::jthread([this, address, port, timeoutMs](std::stop_token stop) {
    Run(stop, address, port, timeoutMs);
  });
}

// The stop is requested before the wake, so the woken thread finds it set. Must not be called from
// the callback, since a thread cannot join itself.
void TCardSocket::Close() {
  if (!FThread.joinable()) return;
  FThread.request_stop();
  Wake();
  FThread.join();
  FThread = std::jthread();
}

void TCardSocket::Wake() {
  const uint64_t one = 1;
  if (FWakeFd >= 0) (void)!::write(FWakeFd, &one, sizeof one);
  std::lock_guard guard(FWaitLock);
  FWaitCv.notify_all();
}

void TCardSocket::Wait(std::stop_token& stop, std::chrono::milliseconds d) {
  std::unique_lock lock(FWaitLock);
  // The predicate stays false, so a notify or a spurious wake-up does not end the wait; the stop
  // token or the elapsed time does.
  FWaitCv.wait_for(lock, stop, d, [] { return false; });
}

// Gives a connected non-blocking socket that the caller has to close, or -1 with nothing left
// open.
int TCardSocket::Connect(const QString& address, uint16_t port, int timeoutMs) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  if (!ResolveIPv4(address, addr.sin_addr)) return -1;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
  if (errno != EINPROGRESS) {
    ::close(fd);
    return -1;
  }
  pollfd fds[2] = {{fd, POLLOUT, 0}, {FWakeFd, POLLIN, 0}};
  // A time-out of 0 or less waits without limit; the wake descriptor can still end the wait.
  const int ready = ::poll(fds, 2, timeoutMs > 0 ? timeoutMs : -1);
  int error = 0;
  socklen_t len = sizeof error;
  // A refused connection can also report POLLOUT, so SO_ERROR decides whether the connect
  // succeeded.
  if (ready <= 0 || (fds[1].revents & POLLIN) != 0 || (fds[0].revents & POLLOUT) == 0 ||
      ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0 || error != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void TCardSocket::Run(std::stop_token stop, QString address, uint16_t port, int timeoutMs) {
  std::chrono::milliseconds retry = FOptions.firstRetry;
  // One warning per outage: set at the first failed attempt, cleared by the next connection.
  bool failureLogged = false;
  const QString peer = QStringLiteral("%1:%2").arg(address).arg(port);
  while (!stop.stop_requested()) {
    const int fd = Connect(address, port, timeoutMs);
    if (fd < 0) {
      if (!failureLogged && !stop.stop_requested()) {
        WriteCardLog(LOG_WARN, QStringLiteral("一卡通服务器 %1 无法连接，稍后重试").arg(peer));
        failureLogged = true;
      }
      Wait(stop, retry);
      // With the default options the waits are 1, 2, 4, 8, 16 and then 30 s, as 32 is cut to the
      // maximum.
      retry = std::min(retry * 2, FOptions.maxRetry);
      continue;
    }
    {
      std::lock_guard guard(FSendLock);
      FFd = fd;
    }
    FConnected.store(true);
    FConnections.fetch_add(1);
    WriteCardLog(LOG_MSG, QStringLiteral("一卡通服务器 %1 已连接").arg(peer));
    failureLogged = false;
    retry = FOptions.firstRetry;
    char buffer[4096];
    while (!stop.stop_requested()) {
      pollfd fds[2] = {{fd, POLLIN, 0}, {FWakeFd, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if ((fds[1].revents & POLLIN) != 0) break;
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      // 0 means the server closed its side, a negative value a real error; both lead to a new
      // connection.
      if (n <= 0) break;
      if (FCallback) FCallback(BytesToHex(QByteArrayView(buffer, n)));
    }
    FConnected.store(false);
    {
      // Closing under the send lock keeps OnSend from writing to a descriptor number the system
      // has already given to something else.
      std::lock_guard guard(FSendLock);
      FFd = -1;
      ::close(fd);
    }
    if (!stop.stop_requested()) {
      WriteCardLog(LOG_WARN, QStringLiteral("一卡通服务器 %1 连接已断开").arg(peer));
      Wait(stop, retry);
    }
  }
}

bool TCardSocket::OnSend(const QString& hex) {
  const QByteArray bytes = HexTextToBytes(hex);
  // Held for the whole frame, so frames sent from different threads do not mix.
  std::lock_guard guard(FSendLock);
  if (FFd < 0 || bytes.isEmpty()) return false;
  qsizetype sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::send(FFd, bytes.constData() + sent,
                             static_cast<size_t>(bytes.size() - sent), MSG_NOSIGNAL);
    if (n > 0) {
      sent += n;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      pollfd out{FFd, POLLOUT, 0};
      // Waits for room once the socket buffer is full; a time-out falls through to the shutdown,
      // as part of the frame may already be out.
      if (::poll(&out, 1, static_cast<int>(FOptions.sendTimeout.count())) > 0) continue;
    }
    // A connection that takes no bytes is of no use; the reader sees it end
    // and connects again.
    ::shutdown(FFd, SHUT_RDWR);
    return false;
  }
  return true;
}

}  // namespace onecard

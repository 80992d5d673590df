// The socket in place of the link library, against a TCP peer on
// 127.0.0.1 played by the test.
#include "payment/onecard/CardSocket.h"

#include <gtest/gtest.h>

#include "support/Gate.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QByteArray>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace onecard {
namespace {

using namespace std::chrono_literals;

// A listening socket that takes one connection at a time.
class Peer {
 public:
  // A peer that is not listening yet refuses connections.
  explicit Peer(bool listening = true) {
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    // The port stays 0, so bind picks a free one and tests do not collide on a fixed number. It is
    // read back below and is settled even before listening starts, which lets a test aim at a port
    // that still refuses.
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    if (listening) Listen();
    socklen_t len = sizeof a;
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~Peer() {
    Drop();
    ::close(listen_);
  }
  uint16_t Port() const { return port_; }
  void Listen() { ::listen(listen_, 4); }
  // Waits with a limit, so a client that never connects fails the test instead of hanging it. A
  // new connection overwrites the old descriptor, so call Drop first when one is open.
  bool Accept(int ms = 20000) {
    pollfd p{listen_, POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0) return false;
    conn_ = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
    return conn_ >= 0;
  }
  // MSG_NOSIGNAL matters when the client has already closed: without it the write could raise
  // SIGPIPE and end the whole test program.
  void Send(const QByteArray& b) {
    ::send(conn_, b.constData(), static_cast<size_t>(b.size()), MSG_NOSIGNAL);
  }
  // Gathers until at least n bytes are there, since TCP may deliver them in parts. The result is
  // shorter on a timeout or a closed connection, and can be longer than n; the limit applies to
  // each wait, not to the total.
  QByteArray Read(size_t n, int ms = 20000) {
    QByteArray out;
    while (static_cast<size_t>(out.size()) < n) {
      pollfd p{conn_, POLLIN, 0};
      if (::poll(&p, 1, ms) <= 0) break;
      char buf[512];
      const ssize_t got = ::recv(conn_, buf, sizeof buf, 0);
      if (got <= 0) break;
      out.append(buf, static_cast<int>(got));
    }
    return out;
  }
  void Drop() {
    if (conn_ >= 0) ::close(conn_);
    conn_ = -1;
  }

 private:
  int listen_ = -1;
  int conn_ = -1;
  uint16_t port_ = 0;
};

// Collects what the callback gets.
struct Received {
  // The callback may append while the test thread reads, so both sides take this lock and Get
  // hands out a copy.
  std::mutex lock;
  QString hex;
  void Add(const QString& piece) {
    std::lock_guard g(lock);
    hex += piece;
  }
  QString Get() {
    std::lock_guard g(lock);
    return hex;
  }
};

// The condition is polled every 2 ms on the calling thread, so whatever it reads must be atomic or
// locked.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// Short retry delays let the tests that need a second attempt finish in a fraction of a second.
TCardSocket::TOptions Quick() {
  TCardSocket::TOptions o;
  o.firstRetry = 20ms;
  o.maxRetry = 80ms;
  return o;
}

TEST(CardSocket, BytesGoAndComeInOrderAsHex) {
  Peer peer;
  Received got;
  TCardSocket socket(Quick());
  socket.SynchFunc([&](const QString& hex) { got.Add(hex); });
  EXPECT_FALSE(socket.OnSend(QStringLiteral("AA")));  // not connected yet
  socket.SetSocket(QStringLiteral("127.0.0.1"), peer.Port(), 10000);
  ASSERT_TRUE(peer.Accept());
  ASSERT_TRUE(WaitFor([&] { return socket.Connected(); }));
  ASSERT_TRUE(socket.OnSend(QStringLiteral("AA000C000000000000B6AA09001D00010011223384BB")));
  EXPECT_EQ(peer.Read(22).toHex().toUpper(),
            QByteArray("AA000C000000000000B6AA09001D00010011223384BB"));
  QByteArray expected;
  for (int i = 0; i < 200; ++i) {
    // Pieces of 1 to 7 bytes, each filled with its own index, make a lost or swapped piece
    // visible. TCP may join or split them, so only the joined text is compared.
    const QByteArray piece(1 + i % 7, static_cast<char>(i));
    expected += piece;
    peer.Send(piece);
  }
  ASSERT_TRUE(WaitFor([&] { return got.Get().size() == expected.size() * 2; }));
  EXPECT_EQ(got.Get(), QString::fromLatin1(expected.toHex().toUpper()));
}

// The callback calls back into the socket that is running it, so a lock held across the callback
// and also needed for sending would block here for good.
TEST(CardSocket, AReplyFromInsideTheCallbackGoesOut) {
  Peer peer;
  TCardSocket socket(Quick());
  std::atomic<int> replies{0};
  socket.SynchFunc([&](const QString&) {
    if (socket.OnSend(QStringLiteral("0102"))) replies.fetch_add(1);
  });
  socket.SetSocket(QStringLiteral("127.0.0.1"), peer.Port(), 10000);
  ASSERT_TRUE(peer.Accept());
  peer.Send(QByteArray("\x01", 1));
  EXPECT_EQ(peer.Read(2), QByteArray("\x01\x02", 2));
  // The callback counts once the send returned, which may be after the peer
  // read the bytes.
  EXPECT_TRUE(WaitFor([&] { return replies.load() == 1; }));
}

TEST(CardSocket, ADroppedConnectionIsMadeAgain) {
  Peer peer;
  TCardSocket socket(Quick());
  socket.SynchFunc([](const QString&) {});
  socket.SetSocket(QStringLiteral("127.0.0.1"), peer.Port(), 10000);
  ASSERT_TRUE(peer.Accept());
  ASSERT_TRUE(WaitFor([&] { return socket.Connected(); }));
  peer.Drop();
  // The loss has to be seen before the next wait for a connection, which could otherwise be
  // satisfied by the old one.
  ASSERT_TRUE(WaitFor([&] { return !socket.Connected(); }));
  EXPECT_FALSE(socket.OnSend(QStringLiteral("AA")));
  ASSERT_TRUE(peer.Accept());
  ASSERT_TRUE(WaitFor([&] { return socket.Connected(); }));
  // Counts connections made since the start: the first one and the one after the drop.
  EXPECT_EQ(socket.Connections(), 2);
  EXPECT_TRUE(socket.OnSend(QStringLiteral("AB")));
  EXPECT_EQ(peer.Read(1), QByteArray("\xAB", 1));
}

TEST(CardSocket, ARefusedServerIsTriedAgainUntilItListens) {
  Peer peer(false);
  TCardSocket socket(Quick());
  socket.SynchFunc([](const QString&) {});
  socket.SetSocket(QStringLiteral("127.0.0.1"), peer.Port(), 10000);
  // With retries 20 to 80 ms apart, this leaves time for refused attempts before the peer listens.
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(socket.Connected());
  peer.Listen();
  ASSERT_TRUE(peer.Accept());
  EXPECT_TRUE(WaitFor([&] { return socket.Connected(); }));
  // Refused attempts are not counted, only the connection that succeeded.
  EXPECT_EQ(socket.Connections(), 1);
}

TEST(CardSocket, CloseEndsAtOnceAndNoCallbackRunsAfterIt) {
  Peer peer;
  // Both flags are declared before the socket, so they outlive it and a callback during its
  // destruction still finds them.
  std::atomic<bool> closed{false};
  std::atomic<bool> lateCall{false};
  TCardSocket socket(Quick());
  socket.SynchFunc([&](const QString&) {
    if (closed.load()) lateCall.store(true);
  });
  socket.SetSocket(QStringLiteral("127.0.0.1"), peer.Port(), 10000);
  ASSERT_TRUE(peer.Accept());
  ASSERT_TRUE(WaitFor([&] { return socket.Connected(); }));
  const auto start = std::chrono::steady_clock::now();
  socket.Close();
  // Set only after Close has returned, so a callback that sees it true must have run too late.
  closed.store(true);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  peer.Send(QByteArray("\x01", 1));
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(lateCall.load());
  EXPECT_FALSE(socket.OnSend(QStringLiteral("AA")));
}

}  // namespace
}  // namespace onecard

#pragma once
// The socket to the one-card server, in the shape of the link library the
// server's terminals use: a receive callback (SynchFunc), the server's
// address (SetSocket) and the send of one frame as hex text (OnSend).
//
// TCardSocket is a TCP client on a thread of its own. It connects within
// the time-out SetSocket gives and, when it cannot or the connection drops,
// tries again after a wait that grows from 1 s to 30 s. Every byte it
// receives reaches the callback in order, as hex text, on that thread; the
// callback may send (a reply from inside it never waits for the thread).

#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace onecard {

class ICardTransport {
 public:
  using TReceive = std::function<void(const QString& hex)>;
  virtual ~ICardTransport() = default;
  virtual void SynchFunc(TReceive callback) = 0;
  // Starts the link to the server; `timeoutMs` is the connect time-out.
  virtual void SetSocket(const QString& address, uint16_t port, int timeoutMs) = 0;
  // Sends the bytes of one frame; false while not connected or when they
  // could not be written.
  virtual bool OnSend(const QString& hex) = 0;
  // Ends the link: no callback runs once this returns. The link library
  // has no such call; the program must not free what the callback uses
  // while its thread may still call it.
  virtual void Close() = 0;
};

class TCardSocket final : public ICardTransport {
 public:
  struct TOptions {
    std::chrono::milliseconds firstRetry{1000};
    std::chrono::milliseconds maxRetry{30000};
    // How long a send may wait for room in the socket.
    std::chrono::milliseconds sendTimeout{5000};
  };

  TCardSocket();
  explicit TCardSocket(TOptions options);
  ~TCardSocket() override;

  void SynchFunc(TReceive callback) override;
  void SetSocket(const QString& address, uint16_t port, int timeoutMs) override;
  bool OnSend(const QString& hex) override;
  void Close() override;

  bool Connected() const { return FConnected.load(); }
  // Connections made so far, for tests.
  int Connections() const { return FConnections.load(); }

 private:
  void Run(std::stop_token stop, QString address, uint16_t port, int timeoutMs);
  int Connect(const QString& address, uint16_t port, int timeoutMs);
  void Wait(std::stop_token& stop, std::chrono::milliseconds d);
  void Wake();

  const TOptions FOptions;
  TReceive FCallback;
  int FWakeFd = -1;
  // The connected socket, -1 while none; sends and the close hold the lock.
  std::mutex FSendLock;
  int FFd = -1;
  std::atomic<bool> FConnected{false};
  std::atomic<int> FConnections{0};
  std::mutex FWaitLock;
  std::condition_variable_any FWaitCv;
  std::jthread FThread;
};

}  // namespace onecard

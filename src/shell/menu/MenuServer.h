#pragma once
// The menu server the recognition engine asks for today's dishes: HTTP on
// 127.0.0.1, answering "/getmenu" with the menu and everything else with an
// empty answer. Requests run on the server's own threads.

#include <QByteArray>
#include <QByteArrayView>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

namespace httplib {
class Server;
}

// True while the catalogue re-sync runs; the menu server gives an empty
// answer meanwhile rather than a menu in the middle of a change.
extern std::atomic<bool> bSyncBusy;

class TMenuServer {
 public:
  // Builds the reply to a request body; false gives the empty answer. Runs
  // on the server's threads, several at once.
  using TBuilder = std::function<bool(QByteArrayView body, QByteArray& reply)>;

  explicit TMenuServer(TBuilder builder);
  // Stops the server: no request runs once it has returned.
  ~TMenuServer();
  TMenuServer(const TMenuServer&) = delete;
  TMenuServer& operator=(const TMenuServer&) = delete;

  // Listens on 127.0.0.1 at the port, 0 for any free one. False when the
  // port cannot be had (it is logged).
  bool Start(uint16_t port);
  // Waits for the requests that run; idempotent.
  void Stop();
  bool Active() const { return thread_.joinable(); }
  // The port listened on, 0 when not listening.
  uint16_t Port() const { return port_; }

 private:
  TBuilder builder_;
  std::unique_ptr<httplib::Server> server_;
  std::jthread thread_;
  uint16_t port_ = 0;
};

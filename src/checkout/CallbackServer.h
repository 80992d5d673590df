#pragma once
// The HTTP server the recognition engine reports to: "/plate" (a tray put
// down or taken away) and "/discern" (a recognition result), POST with a
// UTF-8 JSON object as body, on 127.0.0.1 with threads of its own.
//
// Only the engine on this machine may post: other peers get 403. A body over
// 1 MiB gets 413, another method than POST 405, another path 404, a body that
// is not UTF-8 or not a JSON object 400 (with a log line), and none of these
// reaches the checkout. A valid request gets 200: "/discern" with an empty
// "application/json" body when the result was taken, otherwise an empty
// body.

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <thread>

namespace httplib {
class Server;
}

enum class TCallback { Plate, Discern };

class TCallbackServer {
 public:
  // Gets the decoded body of a valid request on a server thread; true when
  // the request was taken (the reply of a taken "/discern" says so).
  using THandler = std::function<bool(TCallback kind, const QString& body)>;

  static constexpr size_t kMaxBody = 1024 * 1024;

  explicit TCallbackServer(THandler handler);
  ~TCallbackServer();  // Stop()
  TCallbackServer(const TCallbackServer&) = delete;
  TCallbackServer& operator=(const TCallbackServer&) = delete;

  // Listens on 127.0.0.1 at the port (0: any free one); false, with a log
  // line, when the port cannot be had.
  bool Start(uint16_t port);
  // Returns once no request runs any more; idempotent.
  void Stop();
  uint16_t Port() const { return port_; }

 private:
  THandler handler_;
  std::unique_ptr<httplib::Server> server_;
  std::jthread thread_;
  uint16_t port_ = 0;
};

// The peer addresses the server serves: this machine's loopback.
bool IsLoopbackPeer(std::string_view address);

// The set-up every HTTP server of the project uses: a port of its own, and
// no peer that stalls can hold up the others.
#include "platform/HttpServerSetup.h"

#include <gtest/gtest.h>

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

#include "support/StalledPeers.h"

using namespace std::chrono_literals;

namespace {

// A server with one route, running until Stop or the end of the object. If the port could not be
// bound, Port() is not positive and no thread exists.
class Served {
 public:
  explicit Served(uint16_t port = 0) {
    platform::PrepareHttpServer(server_);
    server_.Get("/hi", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("ok", "text/plain");
    });
    port_ = platform::BindHttpServer(server_, "127.0.0.1", port);
    // Nothing would ever listen, so the wait for is_running below would not end.
    if (port_ <= 0) return;
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(1ms);
  }
  ~Served() { Stop(); }
  void Stop() {
    // True when the bind failed or Stop already ran, so the destructor may call it again.
    if (!thread_.joinable()) return;
    server_.stop();
    thread_.join();
  }
  int Port() const { return port_; }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = -1;
};

// An ordinary listener, as another engine or program opens one.
bool PlainListenerBinds(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // On Linux this allows a bind over connections in TIME-WAIT, but not over a socket that is still
  // listening. The answer therefore tells a port left behind from one in use.
  int yes = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  // Both steps have to succeed; a bound port is of no use if it cannot listen.
  const bool bound =
      ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd, 4) == 0;
  ::close(fd);
  return bound;
}

// With SO_REUSEPORT on both sockets Linux would let two servers share the port and split the
// connections between them. Here the second bind must give -1, and a plain listener must fail too.
TEST(HttpServerSetup, ATakenPortIsRefusedNotShared) {
  Served first;
  ASSERT_GT(first.Port(), 0);
  httplib::Server second;
  platform::PrepareHttpServer(second);
  EXPECT_EQ(platform::BindHttpServer(second, "127.0.0.1", static_cast<uint16_t>(first.Port())), -1);
  EXPECT_FALSE(PlainListenerBinds(first.Port()));
}

// The connections a stopped server served linger in TIME-WAIT; the next
// listener on its port must not have to wait them out.
TEST(HttpServerSetup, APortAServerLeftIsFreeAtOnce) {
  int port = 0;
  {
    Served server;
    port = server.Port();
    ASSERT_GT(port, 0);
    // Each client makes one request and closes, so the port has served real connections by the
    // time the server stops.
    for (int i = 0; i < 3; ++i) {
      httplib::Client client("127.0.0.1", port);
      auto r = client.Get("/hi");
      ASSERT_TRUE(r);
      EXPECT_EQ(r->body, "ok");
    }
  }
  // The plain listener is closed again before it returns, so the next server finds the port free.
  EXPECT_TRUE(PlainListenerBinds(port));
  Served again(static_cast<uint16_t>(port));
  EXPECT_EQ(again.Port(), port);
}

TEST(HttpServerSetup, StalledPeersDoNotHoldUpAValidRequest) {
  Served server;
  ASSERT_GT(server.Port(), 0);
  // Two hundred open connections that send no complete request. If each kept a worker busy, the
  // valid request would have to wait for them.
  StalledPeers stalled(static_cast<uint16_t>(server.Port()), 200);
  ASSERT_EQ(stalled.Count(), 200);
  httplib::Client client("127.0.0.1", server.Port());
  // Well above the 1 s bound, so a slow answer is reported with its time instead of as a missing
  // reply.
  client.set_read_timeout(20, 0);
  const auto start = std::chrono::steady_clock::now();
  auto r = client.Get("/hi");
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, "ok");
  EXPECT_LT(took, 1s) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
                      << " ms";
}

TEST(HttpServerSetup, ARequestBodyBeyondTheLimitIsRefused) {
  httplib::Server server;
  // The limit is in bytes and includes its own value: 1024 pass, 1025 are answered with 413.
  platform::PrepareHttpServer(server, 1024);
  server.Post("/in", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(std::to_string(req.body.size()), "text/plain");
  });
  const int port = platform::BindHttpServer(server, "127.0.0.1", 0);
  ASSERT_GT(port, 0);
  std::thread t([&] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(1ms);
  httplib::Client client("127.0.0.1", port);
  auto small = client.Post("/in", std::string(1024, 'x'), "text/plain");
  auto large = client.Post("/in", std::string(1025, 'x'), "text/plain");
  // Stopped and joined before the assertions: a failing ASSERT leaves the function, and a thread
  // still joinable would then end the process.
  server.stop();
  t.join();
  ASSERT_TRUE(small);
  EXPECT_EQ(small->body, "1024");
  ASSERT_TRUE(large);
  EXPECT_EQ(large->status, 413);
}

}  // namespace

// The blocking HTTP(S) client against a cpp-httplib peer on 127.0.0.1: exact
// bytes out, TLS always verified, silence and size limits, redirects, stop.
#include "platform/HttpClient.h"
#include "platform/HttpServerSetup.h"
#include "support/TestCerts.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <chrono>
#include <memory>
#include <thread>

using namespace std::chrono_literals;
using platform::HttpRequest;
using platform::THttpRequest;

namespace {

// What the last /echo request carried. The server's thread writes it and the test reads it, both
// under the lock.
struct Seen {
  std::mutex lock;
  std::string body, contentType, userAgent, connection, expect, method;
};

// A real server on its own thread for the life of the object. It takes over a plain or a TLS
// server, so both kinds of test use the same routes.
class Peer {
 public:
  explicit Peer(std::unique_ptr<httplib::Server> server) : server_(std::move(server)) {
    platform::PrepareHttpServer(*server_);
    server_->Post("/echo", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(seen.lock);
      seen.body = req.body;
      seen.method = req.method;
      seen.contentType = req.get_header_value("Content-Type");
      seen.userAgent = req.get_header_value("User-Agent");
      seen.connection = req.get_header_value("Connection");
      seen.expect = req.get_header_value("Expect");
      res.set_content("pong:" + req.body, "text/plain");
    });
    // Longer than any limit the tests set, so a client that returns in time cannot have waited for
    // this answer.
    server_->Get("/slow", [](const httplib::Request&, httplib::Response& res) {
      std::this_thread::sleep_for(1500ms);
      res.set_content("late", "text/plain");
    });
    // One byte more than 1 MiB, to go over the cap the client has by default.
    server_->Get("/big", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string((1 << 20) + 1, 'x'), "text/plain");
    });
    server_->Get("/moved", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("/here");
    });
    server_->Get("/here", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("arrived", "text/plain");
    });
    server_->Get("/status", [](const httplib::Request&, httplib::Response& res) {
      res.status = 500;
      res.set_content("broken", "text/plain");
    });
    // Port 0 lets the system choose a free one. Binding comes before the thread starts, so the
    // number is known when the constructor returns.
    port_ = platform::BindHttpServer(*server_, "127.0.0.1", 0);
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // A stop before the loop runs would be lost and the join would hang.
    while (!server_->is_running()) std::this_thread::sleep_for(1ms);
  }
  ~Peer() {
    // listen_after_bind returns only after the stop, and destroying a thread that was not joined
    // would end the process.
    server_->stop();
    thread_.join();
  }
  int port() const { return port_; }
  Seen seen;

 private:
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
};

// The host is a parameter so that a TLS test can reach the same peer under another name.
QByteArray Url(const char* scheme, const char* host, int port, const char* path) {
  return QByteArray(scheme) + "://" + host + ":" + QByteArray::number(port) + path;
}

// The method is left unset: /echo is registered for POST only, so an answer also shows that POST
// is the default.
TEST(HttpClient, SendsExactlyTheBodyAndHeadersGiven) {
  Peer peer(std::make_unique<httplib::Server>());
  THttpRequest r;
  r.url = Url("http", "127.0.0.1", peer.port(), "/echo");
  r.headers = {{"Content-Type", "application/x-www-form-urlencoded; charset=UTF-8"},
               {"User-Agent", "Mozilla/4.0 (compatible; Win32; WinHttp.WinHttpRequest.5)"},
               {"Connection", "close"}};
  // The plus, slash, equals and percent signs would come out changed if the client encoded the
  // body again.
  r.body = QByteArray("INFO=a+b/c==&x=%25") + QByteArray(3000, 'z');  // long enough for Expect
  const auto reply = HttpRequest(r);
  ASSERT_TRUE(reply.ok) << reply.error.toStdString();
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, "pong:" + r.body);
  std::lock_guard lock(peer.seen.lock);
  EXPECT_EQ(peer.seen.body, r.body.toStdString());
  EXPECT_EQ(peer.seen.contentType, "application/x-www-form-urlencoded; charset=UTF-8");
  EXPECT_EQ(peer.seen.userAgent, "Mozilla/4.0 (compatible; Win32; WinHttp.WinHttpRequest.5)");
  EXPECT_EQ(peer.seen.connection, "close");
  EXPECT_EQ(peer.seen.expect, "");
}

// ok means that an HTTP answer came, whatever its status; callers have to look at status
// themselves.
TEST(HttpClient, AnErrorStatusIsAnAnswerWithItsBody) {
  Peer peer(std::make_unique<httplib::Server>());
  THttpRequest r;
  r.method = "GET";
  r.url = Url("http", "127.0.0.1", peer.port(), "/status");
  const auto reply = HttpRequest(r);
  ASSERT_TRUE(reply.ok);
  EXPECT_EQ(reply.status, 500);
  EXPECT_EQ(reply.body, "broken");
}

TEST(HttpClient, ARefusedConnectionIsNoAnswer) {
  int port = 0;
  {
    // The peer lives only to obtain a port number; once it is gone nothing listens there and the
    // connection is refused.
    Peer peer(std::make_unique<httplib::Server>());
    port = peer.port();
  }
  THttpRequest r;
  r.url = Url("http", "127.0.0.1", port, "/echo");
  const auto reply = HttpRequest(r);
  EXPECT_FALSE(reply.ok);
  EXPECT_FALSE(reply.error.isEmpty());
  EXPECT_TRUE(reply.body.isEmpty());
}

TEST(HttpClient, SilenceLongerThanTheReadTimeOutEndsTheRequest) {
  Peer peer(std::make_unique<httplib::Server>());
  THttpRequest r;
  r.method = "GET";
  r.url = Url("http", "127.0.0.1", peer.port(), "/slow");
  // The answer takes 1500 ms, so returning within 800 ms proves that the time-out ended the wait.
  r.readTimeoutMs = 300;
  const auto start = std::chrono::steady_clock::now();
  const auto reply = HttpRequest(r);
  EXPECT_FALSE(reply.ok);
  EXPECT_TRUE(reply.timedOut);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 800ms);
}

// The stop comes after 100 ms, while the client is waiting for a reply due at 1500 ms. The 400 ms
// bound leaves 300 ms to notice it, and the result is marked cancelled rather than timed out.
TEST(HttpClient, AStopRequestEndsAWaitAtOnce) {
  Peer peer(std::make_unique<httplib::Server>());
  THttpRequest r;
  r.method = "GET";
  r.url = Url("http", "127.0.0.1", peer.port(), "/slow");
  std::stop_source stop;
  std::thread stopper([&] {
    std::this_thread::sleep_for(100ms);
    stop.request_stop();
  });
  const auto start = std::chrono::steady_clock::now();
  const auto reply = HttpRequest(r, stop.get_token());
  stopper.join();
  EXPECT_FALSE(reply.ok);
  EXPECT_TRUE(reply.cancelled);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 400ms);
}

TEST(HttpClient, ARepliesOverTheCapIsRefused) {
  Peer peer(std::make_unique<httplib::Server>());
  THttpRequest r;
  r.method = "GET";
  r.url = Url("http", "127.0.0.1", peer.port(), "/big");
  const auto reply = HttpRequest(r);
  EXPECT_FALSE(reply.ok);
  // An oversized reply is dropped whole; the caller never gets a shortened body that could pass
  // for a complete one.
  EXPECT_TRUE(reply.body.isEmpty());
  EXPECT_TRUE(reply.error.contains("longer")) << reply.error.toStdString();
}

TEST(HttpClient, RedirectsAreFollowedOnlyWhenAsked) {
  Peer peer(std::make_unique<httplib::Server>());
  THttpRequest r;
  r.method = "GET";
  r.url = Url("http", "127.0.0.1", peer.port(), "/moved");
  auto reply = HttpRequest(r);
  ASSERT_TRUE(reply.ok);
  // Not following is the default: the redirect itself is the answer, and the caller sees its 302.
  EXPECT_EQ(reply.status, 302);
  r.followRedirects = true;
  reply = HttpRequest(r);
  ASSERT_TRUE(reply.ok);
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, "arrived");
}

// A TLS peer with certificates made for each test. The folder is declared first, so it outlives
// the peer that uses its files.
class HttpsClient : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    ASSERT_TRUE(MakeTestCerts(dir_.path(), certs_));
    // The converted paths are temporaries that last until the end of this statement, which covers
    // the server's constructor.
    peer_ = std::make_unique<Peer>(std::make_unique<httplib::SSLServer>(
        certs_.serverCert.toLocal8Bit().constData(), certs_.serverKey.toLocal8Bit().constData()));
  }
  QTemporaryDir dir_;
  TestCerts certs_;
  std::unique_ptr<Peer> peer_;
};

TEST_F(HttpsClient, APeerCertifiedByTheNamedCaIsAccepted) {
  THttpRequest r;
  r.url = Url("https", "127.0.0.1", peer_->port(), "/echo");
  r.body = "x";
  // The test CA is in no system store, so the connection is accepted only because the request
  // names it.
  r.caFile = certs_.caCert;
  const auto reply = HttpRequest(r);
  ASSERT_TRUE(reply.ok) << reply.error.toStdString();
  EXPECT_EQ(reply.body, "pong:x");
}

TEST_F(HttpsClient, AnUnknownCaIsRefused) {
  THttpRequest r;
  r.url = Url("https", "127.0.0.1", peer_->port(), "/echo");
  // First no CA file at all, then one of a CA that did not sign this server's certificate.
  for (const QString& ca : {QString(), certs_.otherCaCert}) {
    r.caFile = ca;
    const auto reply = HttpRequest(r);
    EXPECT_FALSE(reply.ok) << ca.toStdString();
    // Held only to the end of this round, so the peer's handler is never blocked during a request.
    // An empty body shows that nothing was sent before the certificate was checked.
    std::lock_guard lock(peer_->seen.lock);
    EXPECT_TRUE(peer_->seen.body.empty());
  }
}

TEST_F(HttpsClient, AHostTheCertificateDoesNotNameIsRefused) {
  THttpRequest r;
  r.url = Url("https", "localhost", peer_->port(), "/echo");
  r.caFile = certs_.caCert;
  const auto reply = HttpRequest(r);
  EXPECT_FALSE(reply.ok);
}

}  // namespace

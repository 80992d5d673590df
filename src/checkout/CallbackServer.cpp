/*
 * Runs a small HTTP server on the local machine that takes JSON posts on two paths and passes
 * their text to one handler. Start binds the port, runs the accept loop on its own thread and
 * returns once the loop is running; Stop ends the loop and waits for the thread. Each request
 * passes the peer check first, then path, method and body checks, before the handler sees it.
 */
#include "checkout/CallbackServer.h"

#include "Public/LogUtils.h"
#include "platform/HttpServerSetup.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <QStringDecoder>

#include <chrono>

namespace {

void Debug(const QString& what) {
  SendDebugOutput(LOG_ERROR, QStringLiteral("Working indy - %1").arg(what));
}

}  // namespace

bool IsLoopbackPeer(std::string_view address) {
  if (address == "::1") return true;
  if (address.starts_with("::ffff:")) address.remove_prefix(7);
  // 127.0.0.0/8, written as a dotted quad.
  if (!address.starts_with("127.")) return false;
  int dots = 0;
  for (char c : address) {
    if (c == '.') {
      ++dots;
    } else if (c < '0' || c > '9') {
      return false;
    }
  }
  // Three dots are required, so the short form "127.1" is refused.
  return dots == 3;
}

TCallbackServer::TCallbackServer(THandler handler) : handler_(std::move(handler)) {}

TCallbackServer::~TCallbackServer() { Stop(); }

bool TCallbackServer::Start(uint16_t port) {
  // Ends an earlier run, so Start can be called again, also with another port.
  Stop();
  auto server = std::make_unique<httplib::Server>();
  platform::PrepareHttpServer(*server, kMaxBody);
  // The reply's head and body go out at once, without waiting for the
  // engine's delayed acknowledgement.
  server->set_tcp_nodelay(true);
  server->set_exception_handler(
      [](const httplib::Request&, httplib::Response& res, std::exception_ptr ep) {
        try {
          // Rethrowing is how the exception behind the pointer is reached for its text.
          if (ep) std::rethrow_exception(ep);
        } catch (const std::exception& e) {
          Debug(QString::fromLocal8Bit(e.what()));
        } catch (...) {
          Debug(QStringLiteral("unknown exception"));
        }
        res.status = 500;
      });
  server->set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
    if (IsLoopbackPeer(req.remote_addr)) return httplib::Server::HandlerResponse::Unhandled;
    res.status = 403;
    return httplib::Server::HandlerResponse::Handled;
  });
  // Captures this and runs on the server's threads, not on the caller's, so the object must
  // outlive the server; the destructor's Stop sees to that.
  const auto serve = [this](const httplib::Request& req, httplib::Response& res) {
    const bool discern = req.path == "/discern";
    if (!discern && req.path != "/plate") {
      res.status = 404;
      return;
    }
    if (req.method != "POST") {
      res.status = 405;
      return;
    }
    // Stateless, so a character cut off at the end of the body counts as an error instead of
    // waiting for more bytes.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString body = utf8(QByteArrayView(req.body.data(), qsizetype(req.body.size())));
    // With exceptions switched off, bad JSON gives a discarded value, which is not an object and
    // so fails the same test.
    const nlohmann::json doc = nlohmann::json::parse(req.body, nullptr, false);
    if (utf8.hasError() || !doc.is_object()) {
      WriteLog(LOG_WARN, QStringLiteral("Working: %1 body refused (%2, %3 bytes)")
                             .arg(QString::fromStdString(req.path),
                                  utf8.hasError() ? QStringLiteral("not UTF-8")
                                                  : QStringLiteral("not a JSON object"))
                             .arg(req.body.size()));
      res.status = 400;
      return;
    }
    res.status = 200;
    const bool taken = handler_(discern ? TCallback::Discern : TCallback::Plate, body);
    // Only an accepted /discern call gets the JSON content type; other handled calls are answered
    // with a plain 200.
    if (discern && taken) res.set_content("", "application/json");
  };
  // All these methods lead to the same function, so a known path with the wrong method gets 405
  // rather than the library's 404.
  const char* kAny = ".*";
  server->Get(kAny, serve);
  server->Post(kAny, serve);
  server->Put(kAny, serve);
  server->Patch(kAny, serve);
  server->Delete(kAny, serve);
  server->Options(kAny, serve);

  const int bound = platform::BindHttpServer(*server, "127.0.0.1", port);
  if (bound <= 0) {
    WriteLog(LOG_ERROR, QStringLiteral("Working: port %1 cannot be listened on").arg(port));
    return false;
  }
  // Kept only after the bind has succeeded; a failed Start leaves no server and port 0.
  server_ = std::move(server);
  port_ = static_cast<uint16_t>(bound);
  // Shared with the thread, which may write the flag long after Start has returned.
  auto ended = std::make_shared<std::atomic<bool>>(false);
  thread_ = std::jthread([s = server_.get(), ended] {
    s->listen_after_bind();
    ended->store(true);
  });
  // A stop before the accept loop runs would be lost.
  while (!server_->is_running() && !ended->load())
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The accept loop ended straight away, so the thread is joined and the state cleared before
  // failure is reported.
  if (ended->load()) {
    Stop();
    return false;
  }
  return true;
}

// The order matters: stop makes the loop return, join waits for it, and only then may the server
// it used be destroyed. A second call does nothing more. The handler must not call this, as the
// join would wait for the handler itself.
void TCallbackServer::Stop() {
  if (thread_.joinable()) {
    server_->stop();
    thread_.join();
  }
  server_.reset();
  port_ = 0;
}

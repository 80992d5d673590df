#include "shell/menu/MenuServer.h"

#include "Public/LogUtils.h"
#include "platform/HttpServerSetup.h"

#include <httplib.h>

#include <QString>

#include <chrono>

std::atomic<bool> bSyncBusy{false};

TMenuServer::TMenuServer(TBuilder builder) : builder_(std::move(builder)) {}

TMenuServer::~TMenuServer() { Stop(); }

bool TMenuServer::Start(uint16_t port) {
  Stop();
  auto server = std::make_unique<httplib::Server>();
  // The menu port is ours alone, and engines that stall do not hold up the
  // others' menus.
  platform::PrepareHttpServer(*server);
  // The reply goes out as a head and a body; without this the body would
  // wait for the client's delayed acknowledgement of the head.
  server->set_tcp_nodelay(true);
  // The engine's method is not looked at, and any other path gets the
  // empty answer too.
  const auto handler = [this](const httplib::Request& request, httplib::Response& response) {
    response.status = 200;
    if (bSyncBusy.load()) {
      WriteLog(LOG_MSG, QStringLiteral("----------更新忙碌中，暂不更新!"));
      return;
    }
    if (request.path != "/getmenu") return;
    QByteArray reply;
    bool built = false;
    try {
      built = builder_ && builder_(QByteArrayView(request.body.data(),
                                                  static_cast<qsizetype>(request.body.size())),
                                   reply);
    } catch (const std::exception& e) {
      WriteLog(LOG_ERROR, QStringLiteral("getmenu: %1").arg(QString::fromLocal8Bit(e.what())));
      built = false;
    }
    if (built)
      response.set_content(reply.constData(), static_cast<size_t>(reply.size()),
                           "application/json");
  };
  const char* kAny = ".*";
  server->Get(kAny, handler);
  server->Post(kAny, handler);
  server->Put(kAny, handler);
  server->Patch(kAny, handler);
  server->Delete(kAny, handler);
  server->Options(kAny, handler);

  const int bound = platform::BindHttpServer(*server, "127.0.0.1", port);
  if (bound <= 0) {
    WriteLog(LOG_ERROR,
             QStringLiteral("getmenu: 127.0.0.1:%1 cannot be listened on (taken by another "
                            "program?); dish collection is not available")
                 .arg(port));
    return false;
  }
  server_ = std::move(server);
  port_ = static_cast<uint16_t>(bound);
  auto ended = std::make_shared<std::atomic<bool>>(false);
  thread_ = std::jthread([s = server_.get(), ended] {
    s->listen_after_bind();
    ended->store(true);
  });
  // A stop that came before the accept loop began would be lost, so Start
  // returns only once the server runs (or has given up).
  while (!server_->is_running() && !ended->load())
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (ended->load()) {
    Stop();
    return false;
  }
  return true;
}

void TMenuServer::Stop() {
  if (thread_.joinable()) {
    server_->stop();
    thread_.join();
  }
  server_.reset();
  port_ = 0;
}

#include "EktoSimHarness.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <httplib.h>

#include <unistd.h>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <stdexcept>

namespace {

nlohmann::json Parse(const httplib::Result& r, const std::string& path) {
  if (!r) throw std::runtime_error("simulator unreachable for " + path);
  if (r->status != 200)
    throw std::runtime_error(path + ": HTTP " + std::to_string(r->status) + " " + r->body);
  return nlohmann::json::parse(r->body);
}

}  // namespace

QString EktoSim::Binary() {
  const QByteArray dir = qgetenv("VELMORA_BUILD_DIR");
  return QString::fromLocal8Bit(dir) + QStringLiteral("/tools/ekto-sim/ekto-sim");
}

EktoSim::EktoSim(const QStringList& args) {
  QStringList all = args;
  if (!all.contains(QStringLiteral("--port")))
    all << QStringLiteral("--port") << QStringLiteral("0");
  if (!all.contains(QStringLiteral("--scenario"))) {
    all << QStringLiteral("--scenario") << QStringLiteral("none");
  }
  process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  process_.start(Binary(), all);
  if (!process_.waitForStarted(10000)) {
    std::fprintf(stderr, "ekto-sim did not start: %s\n", qPrintable(process_.errorString()));
    return;
  }
  QElapsedTimer timer;
  timer.start();
  QByteArray out;
  while (timer.elapsed() < 30000) {
    if (!process_.canReadLine() && !process_.waitForReadyRead(500)) {
      if (process_.state() == QProcess::NotRunning) return;
      continue;
    }
    while (process_.canReadLine()) {
      const QByteArray line = process_.readLine().trimmed();
      if (line.startsWith("port=")) {
        port_ = static_cast<uint16_t>(line.mid(5).toUInt());
        return;
      }
    }
  }
}

EktoSim::~EktoSim() { Stop(); }

int EktoSim::Stop() {
  if (process_.state() == QProcess::NotRunning) {
    return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
  }
  process_.terminate();
  if (!process_.waitForFinished(20000)) {
    process_.kill();
    process_.waitForFinished(5000);
    return -1;
  }
  return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
}

nlohmann::json EktoSim::Get(const std::string& path) {
  httplib::Client client("127.0.0.1", port_);
  return Parse(client.Get(path.c_str()), path);
}

nlohmann::json EktoSim::Post(const std::string& path, const nlohmann::json& body) {
  httplib::Client client("127.0.0.1", port_);
  return Parse(client.Post(path.c_str(), body.dump(), "application/json"), path);
}

void EktoSim::Delete(const std::string& path) {
  httplib::Client client("127.0.0.1", port_);
  Parse(client.Delete(path.c_str()), path);
}

std::string DecodeBase64(const std::string& text) {
  return QByteArray::fromBase64(QByteArray::fromStdString(text)).toStdString();
}

QString UniqueShmName() {
  static std::atomic<int> counter{0};
  return QStringLiteral("smvt%1_%2").arg(::getpid()).arg(counter.fetch_add(1));
}

bool SpinUntil(const std::function<bool()>& done, int timeoutMs) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > timeoutMs) return done();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(2);
  }
  return true;
}

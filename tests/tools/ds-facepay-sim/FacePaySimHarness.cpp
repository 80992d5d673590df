#include "FacePaySimHarness.h"

#include <QElapsedTimer>

#include <httplib.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace {

nlohmann::json Parse(const httplib::Result& r, const std::string& path) {
  if (!r) throw std::runtime_error("simulator unreachable for " + path);
  if (r->status != 200)
    throw std::runtime_error(path + ": HTTP " + std::to_string(r->status) + " " + r->body);
  return nlohmann::json::parse(r->body);
}

}  // namespace

QString FacePaySim::Binary() {
  return QString::fromLocal8Bit(qgetenv("VELMORA_BUILD_DIR")) +
         QStringLiteral("/tools/ds-facepay-sim/ds-facepay-sim");
}

FacePaySim::FacePaySim(const Options& options) : options_(options) {
  QStringList args{QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--keys"),
                   options.keysFile};
  if (!options.cert.isEmpty()) args << "--cert" << options.cert << "--key" << options.key;
  process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  process_.start(Binary(), args);
  if (!process_.waitForStarted(10000)) {
    std::fprintf(stderr, "ds-facepay-sim did not start: %s\n", qPrintable(process_.errorString()));
    return;
  }
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < 30000) {
    if (!process_.canReadLine() && !process_.waitForReadyRead(500)) {
      if (process_.state() == QProcess::NotRunning) return;
      continue;
    }
    const QByteArray line = process_.readLine().trimmed();
    if (line.startsWith("port=")) {
      port_ = static_cast<uint16_t>(line.mid(5).toUInt());
      return;
    }
  }
}

FacePaySim::~FacePaySim() { Stop(); }

QString FacePaySim::Url() const {
  return QStringLiteral("%1://127.0.0.1:%2/facepay")
      .arg(options_.cert.isEmpty() ? "http" : "https")
      .arg(port_);
}

namespace {

std::unique_ptr<httplib::ClientImpl> Client(const FacePaySim::Options& o, uint16_t port) {
  if (o.cert.isEmpty()) return std::make_unique<httplib::ClientImpl>("127.0.0.1", port);
  auto c = std::make_unique<httplib::SSLClient>("127.0.0.1", port);
  c->set_ca_cert_path(o.caCert.toLocal8Bit().constData());
  c->enable_server_certificate_verification(true);
  return c;
}

}  // namespace

nlohmann::json FacePaySim::Get(const std::string& path) {
  return Parse(Client(options_, port_)->Get(path.c_str()), path);
}

nlohmann::json FacePaySim::Post(const std::string& path, const nlohmann::json& body) {
  return Parse(Client(options_, port_)->Post(path.c_str(), body.dump(), "application/json"), path);
}

void FacePaySim::Delete(const std::string& path) {
  Parse(Client(options_, port_)->Delete(path.c_str()), path);
}

std::string FacePaySim::Raw(const std::string& body) {
  auto r = Client(options_, port_)->Post("/facepay", body, "application/x-www-form-urlencoded");
  if (!r) throw std::runtime_error("simulator unreachable");
  return r->body;
}

void FacePaySim::Clear() {
  Delete("/sim/knobs");
  Delete("/sim/requests");
  Delete("/sim/ledger");
}

int FacePaySim::Stop() {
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

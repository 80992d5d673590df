/*
 * Starts a simulator, learns its ports from its standard output, and speaks JSON over HTTP with
 * it. The constructor returns only once each expected port line has been read, or on failure or
 * timeout, which it reports through Started() and not by throwing. After that the control calls
 * look up the port by name and open a new client each time.
 */
#include "support/SimProcess.h"

#include <QElapsedTimer>

#include <httplib.h>

#include <cstdio>
#include <stdexcept>

namespace {

// Anything but status 200 counts as an error, other success codes included. The body must be JSON
// too, or the parser throws its own exception type.
nlohmann::json Parse(const httplib::Result& r, const std::string& path) {
  if (!r) throw std::runtime_error("simulator unreachable for " + path);
  if (r->status != 200)
    throw std::runtime_error(path + ": HTTP " + std::to_string(r->status) + " " + r->body);
  return nlohmann::json::parse(r->body);
}

}  // namespace

QString SimProcess::Binary(const QString& tool) {
  return QString::fromLocal8Bit(qgetenv("VELMORA_BUILD_DIR")) + QStringLiteral("/tools/") + tool +
         u'/' + tool;
}

SimProcess::SimProcess(const QString& tool, const QStringList& args, const QStringList& ports,
                       const QString& controlPort)
    : control_(controlPort.isEmpty() ? ports.value(0) : controlPort) {
  // Standard error goes straight to the test's own, so only standard output is left to search for
  // port lines.
  process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  process_.start(Binary(tool), args);
  if (!process_.waitForStarted(10000)) {
    std::fprintf(stderr, "%s did not start: %s\n", qPrintable(tool),
                 qPrintable(process_.errorString()));
    return;
  }
  QElapsedTimer timer;
  timer.start();
  // `ports_` counts distinct names, so the names asked for must differ from each other.
  while (timer.elapsed() < 30000 && ports_.size() < static_cast<size_t>(ports.size())) {
    // Lines already buffered are taken before waiting, as no new data may follow them. The short
    // wait lets the loop notice a child that has exited.
    if (!process_.canReadLine() && !process_.waitForReadyRead(500)) {
      if (process_.state() == QProcess::NotRunning) return;
      continue;
    }
    while (process_.canReadLine()) {
      const QString line = QString::fromLocal8Bit(process_.readLine().trimmed());
      // "port=40123" splits into "port" and 40123; lines without a name before '=' or with a name
      // not asked for are skipped.
      const qsizetype eq = line.indexOf(u'=');
      if (eq > 0 && ports.contains(line.left(eq))) {
        ports_[line.left(eq)] = static_cast<uint16_t>(line.mid(eq + 1).toUInt());
      }
    }
  }
  started_ = ports_.size() == static_cast<size_t>(ports.size());
}

SimProcess::~SimProcess() { Stop(); }

uint16_t SimProcess::Port(const QString& name) const {
  const auto it = ports_.find(name);
  return it == ports_.end() ? 0 : it->second;
}

// May be called again after the child has ended: it then reports the stored result, which is what
// the destructor relies on after an explicit Stop.
int SimProcess::Stop() {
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

nlohmann::json SimProcess::Get(const std::string& path) {
  httplib::Client client("127.0.0.1", Port(control_));
  return Parse(client.Get(path.c_str()), path);
}

nlohmann::json SimProcess::Post(const std::string& path, const nlohmann::json& body) {
  httplib::Client client("127.0.0.1", Port(control_));
  return Parse(client.Post(path.c_str(), body.dump(), "application/json"), path);
}

// The answer is dropped, but Parse still turns a failed request into an exception.
void SimProcess::Delete(const std::string& path) {
  httplib::Client client("127.0.0.1", Port(control_));
  Parse(client.Delete(path.c_str()), path);
}

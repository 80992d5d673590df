/*
 * Fills in the simulator's default options before the child process starts, and gives tests a
 * base64 decoder, a source of shared-memory names and a wait that keeps Qt events flowing.
 */
#include "EktoSimHarness.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <unistd.h>
#include <atomic>
#include <functional>

namespace {

QStringList WithDefaults(QStringList args) {
  if (!args.contains(QStringLiteral("--port"))) args << QStringLiteral("--port") << QStringLiteral("0");
  if (!args.contains(QStringLiteral("--scenario")))
    args << QStringLiteral("--scenario") << QStringLiteral("none");
  return args;
}

}  // namespace

EktoSim::EktoSim(const QStringList& args) : sim_(QStringLiteral("ekto-sim"), WithDefaults(args)) {}

EktoSim::~EktoSim() = default;

std::string DecodeBase64(const std::string& text) {
  return QByteArray::fromBase64(QByteArray::fromStdString(text)).toStdString();
}

// The process id separates processes and the atomic counter separates calls: smvt4711_0, then
// smvt4711_1.
QString UniqueShmName() {
  static std::atomic<int> counter{0};
  return QStringLiteral("smvt%1_%2").arg(::getpid()).arg(counter.fetch_add(1));
}

bool SpinUntil(const std::function<bool()>& done, int timeoutMs) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    // One last look, so a condition met during the final pass still counts.
    if (timer.elapsed() > timeoutMs) return done();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(2);
  }
  return true;
}

/*
 * Runs the payment service in a child process and kills it until the wanted number of kills is
 * reached, then lets one last run end by itself. All runs work on the same folder, so each child
 * goes on from what the one before left on disk. The report tells a clean end from a timeout or a
 * failed start through its finished flag.
 */
#include "CrashRun.h"

#include <QElapsedTimer>
#include <QProcess>

#include <random>
#include <thread>

namespace {

using namespace std::chrono_literals;

QString ChildProgram() {
  return QString::fromLocal8Bit(qgetenv("VELMORA_BUILD_DIR")) +
         QStringLiteral("/tests/payment/onecard/payment_crash_child");
}

}  // namespace

CrashReport RunWithKills(PaymentService service, const QString& folder, int trades,
                         const std::vector<std::function<int()>>& triggers, int kills,
                         std::chrono::seconds limit) {
  CrashReport report;
  // The seed comes from the arguments, so a repeated call draws the same delays.
  std::mt19937 random(static_cast<unsigned>(trades * 7919 + kills));
  QElapsedTimer total;
  total.start();
  const QStringList args = {
      service == PaymentService::Vexa ? QStringLiteral("vexa") : QStringLiteral("onecard"), folder,
      QString::number(trades)};
  while (total.elapsed() < std::chrono::milliseconds(limit).count()) {
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(ChildProgram(), args);
    if (!child.waitForStarted(10000)) return report;
    ++report.runs;
    const bool last = report.kills >= kills;
    if (!last) {
      // Counts kills, not runs: with one trigger, even counts wait a random 50 to 1549 ms and odd
      // counts wait for the trigger.
      const size_t mode = static_cast<size_t>(report.kills) % (triggers.size() + 1);
      if (mode == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50 + random() % 1500));
      } else {
        // Killed the moment the peer shows progress: before the answer
        // reaches the child, or while the request is still in the peer.
        const auto& count = triggers[mode - 1];
        const int seen = count();
        QElapsedTimer wait;
        wait.start();
        // The 10 s limit keeps a peer without progress from blocking the run; the child is then
        // killed anyway.
        while (count() == seen && wait.elapsed() < 10000 && child.state() != QProcess::NotRunning) {
          std::this_thread::sleep_for(1ms);
        }
      }
      if (child.state() != QProcess::NotRunning) {
        child.kill();
        ++report.kills;
      }
      // Waits for the old child to be gone, so two never work on the folder together.
      child.waitForFinished(10000);
      // A child that finishes all its work before the kill ends the test early, with fewer kills
      // than asked for.
      if (child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0) {
        report.finished = true;
        return report;
      }
      continue;
    }
    const qint64 left = std::chrono::milliseconds(limit).count() - total.elapsed();
    // The last run gets the time that is left, but at least one second.
    child.waitForFinished(static_cast<int>(std::max<qint64>(left, 1000)));
    if (child.state() != QProcess::NotRunning) {
      child.kill();
      child.waitForFinished(5000);
      return report;
    }
    report.finished = child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
    return report;
  }
  return report;
}

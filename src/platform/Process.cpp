/*
 * Starts a program with the given arguments and blocks the calling thread until it ends, with the
 * null device on all three standard streams.
 */
#include "platform/Process.h"

#include <QProcess>
#include <QProcessEnvironment>

namespace platform {

TProcessResult RunProcess(const QString& program, const QStringList& arguments,
                          const QMap<QString, QString>& environment) {
  TProcessResult result;
  if (program.isEmpty()) return result;
  QProcess process;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (auto it = environment.begin(); it != environment.end(); ++it)
    env.insert(it.key(), it.value());
  process.setProcessEnvironment(env);
  process.setStandardInputFile(QProcess::nullDevice());
  process.setStandardOutputFile(QProcess::nullDevice());
  process.setStandardErrorFile(QProcess::nullDevice());
  process.start(program, arguments, QIODevice::NotOpen);
  if (!process.waitForStarted(-1)) return result;
  // Before this point exitCode is still 0, so callers must look at `started` before they read 0 as
  // success.
  result.started = true;
  process.waitForFinished(-1);
  // Signal 9 gives 128 + 9 = 137.
  result.exitCode =
      process.exitStatus() == QProcess::CrashExit ? 128 + process.exitCode() : process.exitCode();
  return result;
}

}  // namespace platform

/*
 * Restarts the running test program for a single test on a made-up set of monitors. The parent
 * writes the monitors to a JSON file, points Qt's offscreen platform at it through the child's
 * environment, and filters the child down to the current test. An environment variable marks the
 * child, which keeps it from starting another one.
 */
#include "shell/support/Screens.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

// Only the presence of the variable counts, not its value.
bool InScreensChild() { return qEnvironmentVariableIsSet("VELMORA_SCREENS_CHILD"); }

// Must be called from within a running test, since the filter comes from it. Gives -1 when the
// configuration can't be opened or the child doesn't end normally in time, -2 when `output` shows
// no test run, else the child's exit code.
int RunCurrentTestWithScreens(const std::vector<TScreenSpec>& screens, QString* output) {
  QTemporaryDir dir;
  QJsonArray list;
  for (const TScreenSpec& s : screens) {
    list.append(QJsonObject{{"name", QString::fromUtf8(s.name)},
                            {"x", s.x},
                            {"y", s.y},
                            {"width", s.width},
                            {"height", s.height},
                            {"logicalDpi", 96},
                            {"logicalBaseDpi", 96},
                            {"dpr", 1}});
  }
  const QString config = dir.filePath(QStringLiteral("screens.json"));
  QFile f(config);
  if (!f.open(QIODevice::WriteOnly)) return -1;
  f.write(QJsonDocument(QJsonObject{{"screens", list}}).toJson());
  // Closing flushes the file, which the child reads as it starts.
  f.close();

  const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
  const QString filter =
      QString::fromUtf8(info->test_suite_name()) + u'.' + QString::fromUtf8(info->name());
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen:configfile=") + config);
  env.insert(QStringLiteral("VELMORA_SCREENS_CHILD"), QStringLiteral("1"));
  QProcess child;
  child.setProcessEnvironment(env);
  child.setProcessChannelMode(QProcess::MergedChannels);
  child.start(QCoreApplication::applicationFilePath(),
              {QStringLiteral("--gtest_filter=") + filter});
  if (!child.waitForFinished(60000)) {
    // The second wait reaps the killed child before `dir` removes the configuration.
    child.kill();
    child.waitForFinished();
    if (output) *output = QStringLiteral("child timed out\n") + child.readAll();
    return -1;
  }
  if (output) *output = QString::fromLocal8Bit(child.readAll());
  if (child.exitStatus() != QProcess::NormalExit) return -1;
  // A filter that matched nothing passes with no test run: count it as a
  // failure, it means the test did not run at all.
  if (output && !output->contains(QStringLiteral("[ RUN      ]"))) return -2;
  return child.exitCode();
}

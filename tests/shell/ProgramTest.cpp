// The real program, started as its own process.
#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>

#include "shell/support/QtPrinters.h"
#include "support/TestHome.h"

namespace {

QProcessEnvironment ProgramEnvironment(const TestHome& home) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("VELMORA_HOME"), home.Path());
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  return env;
}

struct ProgramRun {
  int exitCode = -1;
  QString errors;
};

ProgramRun RunProgram(const TestHome& home) {
  QProcess p;
  p.setProcessEnvironment(ProgramEnvironment(home));
  p.start(QStringLiteral(VELMORA_PROGRAM), {});
  ProgramRun r;
  if (!p.waitForFinished(30000)) {
    p.kill();
    p.waitForFinished();
    return r;
  }
  r.exitCode = p.exitCode();
  r.errors = QString::fromLocal8Bit(p.readAllStandardError());
  return r;
}

}  // namespace

// A second start says so and leaves: no module starts (not even the logs),
// so neither the running instance nor the engine hears of it.
TEST(Program, SecondInstanceIsRefusedWithoutTouchingAnything) {
  TestHome home;
  QProcess first;
  first.start(QStringLiteral(VELMORA_LOCK_HOLDER), {home.File(QStringLiteral("TOVKVelmoraMutex"))});
  ASSERT_TRUE(first.waitForReadyRead(5000));
  ASSERT_EQ(first.readLine().trimmed(), "held");

  const ProgramRun second = RunProgram(home);
  EXPECT_EQ(second.exitCode, 1);
  EXPECT_TRUE(second.errors.contains(u"提示: 程序运行中，请不要重复启动程序！"))
      << second.errors.toStdString();
  EXPECT_FALSE(QDir(home.File(QStringLiteral("Log"))).exists());

  first.closeWriteChannel();
  EXPECT_TRUE(first.waitForFinished(5000));
  EXPECT_EQ(first.exitCode(), 0);
}

TEST(Program, LockNameTakenByAFolderIsAnotherKindOfObject) {
  TestHome home;
  ASSERT_TRUE(QDir().mkpath(home.File(QStringLiteral("TOVKVelmoraMutex"))));
  const ProgramRun run = RunProgram(home);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(run.errors.contains(u"信息: 对象被占用，无法启动程序！")) << run.errors.toStdString();
}

// Without its settings the program ends at the first step with its box,
// and a later start is not blocked by a lock left behind.
TEST(Program, FailedStartEndsAndReleasesTheLock) {
  TestHome home;
  for (int i = 0; i < 2; ++i) {
    const ProgramRun run = RunProgram(home);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.errors.contains(u"系统参数加载失败，程序无法启动！"))
        << run.errors.toStdString();
  }
}

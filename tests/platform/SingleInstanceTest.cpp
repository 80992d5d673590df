#include "platform/SingleInstance.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>

#include "support/TestHome.h"

using platform::TInstanceLock;
using platform::TInstanceLockResult;

namespace {

QString HolderProgram() { return QStringLiteral(VELMORA_LOCK_HOLDER); }

// Starts a holder process on the lock file and returns what it reported.
QString StartHolder(QProcess& p, const QString& lockFile) {
  p.start(HolderProgram(), {lockFile});
  if (!p.waitForStarted(5000)) return QStringLiteral("not started");
  if (!p.waitForReadyRead(5000)) return QStringLiteral("silent");
  return QString::fromLocal8Bit(p.readLine()).trimmed();
}

}  // namespace

// The lock must hold between processes, and a holder that dies without
// cleaning up must not block the next start.
TEST(SingleInstance, SecondProcessIsRefusedUntilTheFirstDies) {
  TestHome home;
  const QString lockFile = home.File(QStringLiteral("TOVKVelmoraMutex"));
  QProcess first;
  ASSERT_EQ(StartHolder(first, lockFile), u"held");

  QProcess second;
  EXPECT_EQ(StartHolder(second, lockFile), u"running");
  ASSERT_TRUE(second.waitForFinished(5000));
  EXPECT_EQ(second.exitCode(), 1);

  // This process is a third party as well.
  TInstanceLock here(lockFile);
  EXPECT_EQ(here.Result(), TInstanceLockResult::AlreadyRunning);
  EXPECT_FALSE(here.Held());

  first.kill();
  ASSERT_TRUE(first.waitForFinished(5000));
  TInstanceLock after(lockFile);
  EXPECT_EQ(after.Result(), TInstanceLockResult::Acquired);
}

TEST(SingleInstance, ReleasedLockCanBeTakenAgain) {
  TestHome home;
  const QString lockFile = home.File(QStringLiteral("TOVKVelmoraMutex"));
  TInstanceLock lock(lockFile);
  ASSERT_TRUE(lock.Held());
  QProcess other;
  EXPECT_EQ(StartHolder(other, lockFile), u"running");
  other.waitForFinished(5000);
  lock.Release();
  QProcess again;
  EXPECT_EQ(StartHolder(again, lockFile), u"held");
  again.closeWriteChannel();
  EXPECT_TRUE(again.waitForFinished(5000));
}

// A name taken by a folder is "another kind of object": refused, not
// mistaken for a running instance.
TEST(SingleInstance, FolderOfTheSameNameIsNotALock) {
  TestHome home;
  ASSERT_TRUE(QDir().mkpath(home.File(QStringLiteral("TOVKVelmoraMutex"))));
  TInstanceLock lock(home.File(QStringLiteral("TOVKVelmoraMutex")));
  EXPECT_EQ(lock.Result(), TInstanceLockResult::NotALockFile);
  EXPECT_FALSE(lock.Held());
}

// A program the instance launches must not inherit the lock: otherwise the
// engine it started would keep the counter locked after a crash.
TEST(SingleInstance, LaunchedProgramDoesNotInheritTheLock) {
  TestHome home;
  const QString lockFile = home.File(QStringLiteral("TOVKVelmoraMutex"));
  auto lock = std::make_unique<TInstanceLock>(lockFile);
  ASSERT_TRUE(lock->Held());
  QProcess child;
  child.start(QStringLiteral("/bin/sleep"), {QStringLiteral("30")});
  ASSERT_TRUE(child.waitForStarted(5000));
  lock.reset();
  QProcess next;
  EXPECT_EQ(StartHolder(next, lockFile), u"held");
  next.closeWriteChannel();
  next.waitForFinished(5000);
  child.kill();
  child.waitForFinished(5000);
}

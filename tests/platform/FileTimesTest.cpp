/*
 * Sets known times on temporary files with utime and checks that ReadFileTimes returns them in
 * UTC, follows a symbolic link to its target and gives nothing for a path that does not exist.
 */
#include "platform/FileTimes.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <utime.h>

TEST(FileTimes, ReadsWriteAndAccessTimesAndCreationWhereKept) {
  QTemporaryDir dir;
  const QString path = dir.filePath("f.LOG");
  // Two seconds of slack, as file systems may stamp a file from a coarser clock than the one read
  // here.
  const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-2);
  {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
  }
  // Back-date the write and access times; the creation time cannot be set.
  utimbuf old{};
  old.actime = 1000000000;   // 2001-09-09 01:46:40 UTC
  old.modtime = 1200000000;  // 2008-01-10 21:20:00 UTC
  ASSERT_EQ(::utime(QFile::encodeName(path).constData(), &old), 0);

  const auto times = platform::ReadFileTimes(path);
  ASSERT_TRUE(times);
  EXPECT_EQ(times->modified, QDateTime::fromSecsSinceEpoch(1200000000, Qt::UTC));
  EXPECT_EQ(times->accessed, QDateTime::fromSecsSinceEpoch(1000000000, Qt::UTC));
  // Not every file system keeps a creation time, so its absence is no failure.
  if (times->created) {
    EXPECT_GE(*times->created, before);
    EXPECT_LE(*times->created, QDateTime::currentDateTimeUtc().addSecs(2));
  }
}

TEST(FileTimes, LinksAreFollowedAndMissingFilesGiveNothing) {
  QTemporaryDir dir;
  const QString target = dir.filePath("t");
  {
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  // Access time first, then write time. The link is made just now, so reading the link's own times
  // would give today's date instead of 1100000000.
  utimbuf old{1000000000, 1100000000};
  ASSERT_EQ(::utime(QFile::encodeName(target).constData(), &old), 0);
  ASSERT_TRUE(QFile::link(target, dir.filePath("l")));
  const auto times = platform::ReadFileTimes(dir.filePath("l"));
  ASSERT_TRUE(times);
  EXPECT_EQ(times->modified.toSecsSinceEpoch(), 1100000000);
  EXPECT_FALSE(platform::ReadFileTimes(dir.filePath("missing")));
  EXPECT_FALSE(platform::ReadFileTimes(QString()));
}

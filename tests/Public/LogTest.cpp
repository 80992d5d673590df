/*
 * Checks the text logs down to the bytes on disk: line layout, code page, one file per log and
 * day, what happens after a restart or a lost folder, and the copy sent to the debugger output.
 * The fixture makes the loggers and captures that output, and most of its tests pin the time with
 * a clock that reads a local variable. The last two tests use a separate asynchronous writer,
 * which has to be flushed before its files are read.
 */
#include "Public/LogUtils.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>

#include "Public/FilePath.h"
#include "platform/Gbk.h"
#include "support/TestHome.h"

namespace {

// A program folder with the three loggers made in it, and the debugger
// output captured.
class LogFixture : public testing::Test {
 protected:
  void SetUp() override {
    InitLogs();
    SetDebugSink([this](QStringView line) { debug_ << line.toString(); });
  }
  void TearDown() override {
    // The sink holds a pointer to this fixture, so it has to go before the fixture does.
    ResetDebugSink();
    FinalizeLogs();
  }
  QByteArray LogFile(const char* name) const {
    return home_.ReadBytes(QStringLiteral("Log/") + QString::fromLatin1(name));
  }

  // As a member it is built before SetUp and destroyed after TearDown, so the loggers are made and
  // closed while this home is in place.
  TestHome home_;
  QStringList debug_;
};

// The clock keeps the pointer, not a copy of the moment, so a test moves time by assigning to its
// variable. That variable must live until the last log call that reads it.
TLogClock FixedClock(TLogMoment* moment) {
  return [moment] { return *moment; };
}

}  // namespace

TEST_F(LogFixture, LineFormatAndCodePage) {
  TLogMoment now{2026, 12, 20, 8, 15, 2, 137};
  MainLog()->SetClock(FixedClock(&now));
  WriteLog(LOG_MSG, QStringLiteral("TDishs.LoadFromDB 查询失败"));
  WriteLog(LOG_DEBUG, QStringLiteral("detail"));
  // The four Chinese characters are eight bytes in GBK, where UTF-8 would need twelve. Both lines
  // show the same time because the clock stands still.
  EXPECT_EQ(LogFile("Pyrt_Local_20261220.LOG"),
            QByteArray("12-20 08:15:02.137|[MSG] | TDishs.LoadFromDB ") +
                HexBytes("b2e9d1afcaa7b0dc") + "\r\n12-20 08:15:02.137|[DEBUG] | detail\r\n");
}

TEST_F(LogFixture, EachLogHasItsOwnFile) {
  // Single digits in each field show the zero padding: month 1 becomes 01 and 6 milliseconds
  // become 006.
  TLogMoment now{2026, 1, 2, 3, 4, 5, 6};
  MainLog()->SetClock(FixedClock(&now));
  CardLog()->SetClock(FixedClock(&now));
  VexaLog()->SetClock(FixedClock(&now));
  WriteLog(LOG_ERROR, QStringLiteral("m"));
  WriteCardLog(LOG_WARN, QStringLiteral("c"));
  WriteVexaLog(LOG_EMG, QStringLiteral("v"));
  EXPECT_EQ(LogFile("Pyrt_Local_20260102.LOG"), QByteArray("01-02 03:04:05.006|[ERROR] | m\r\n"));
  EXPECT_EQ(LogFile("YKT_Local_20260102.LOG"), QByteArray("01-02 03:04:05.006|[WARN] | c\r\n"));
  EXPECT_EQ(LogFile("VEXA_Local_20260102.LOG"), QByteArray("01-02 03:04:05.006|[EMG] | v\r\n"));
}

TEST_F(LogFixture, MidnightStartsTheNextDaysFile) {
  TLogMoment now{2026, 12, 20, 23, 59, 59, 999};
  MainLog()->SetClock(FixedClock(&now));
  WriteLog(LOG_MSG, QStringLiteral("before"));
  // Two milliseconds later the date has changed. The file is picked from the moment of each write,
  // not from the day the logger was made.
  now = {2026, 12, 21, 0, 0, 0, 1};
  WriteLog(LOG_MSG, QStringLiteral("after"));
  EXPECT_EQ(LogFile("Pyrt_Local_20261220.LOG"), QByteArray("12-20 23:59:59.999|[MSG] | before\r\n"));
  EXPECT_EQ(LogFile("Pyrt_Local_20261221.LOG"), QByteArray("12-21 00:00:00.001|[MSG] | after\r\n"));
}

TEST_F(LogFixture, ARestartOnTheSameDayAppends) {
  TLogMoment now{2026, 12, 20, 9, 0, 0, 0};
  MainLog()->SetClock(FixedClock(&now));
  WriteLog(LOG_MSG, QStringLiteral("first run"));
  FinalizeLogs();
  InitLogs();
  // The first loggers ended with FinalizeLogs, so the new one has to be given the fixed clock
  // again to write to the same day's file.
  MainLog()->SetClock(FixedClock(&now));
  WriteLog(LOG_MSG, QStringLiteral("second run"));
  EXPECT_EQ(LogFile("Pyrt_Local_20261220.LOG"),
            QByteArray("12-20 09:00:00.000|[MSG] | first run\r\n"
                       "12-20 09:00:00.000|[MSG] | second run\r\n"));
}

TEST_F(LogFixture, ADeletedLogFolderComesBack) {
  TLogMoment now{2026, 12, 20, 9, 0, 0, 0};
  MainLog()->SetClock(FixedClock(&now));
  WriteLog(LOG_MSG, QStringLiteral("one"));
  // The folder goes while the logger is still in use. The next write must make the folder and the
  // file again, so only the second line is left.
  ASSERT_TRUE(QDir(TFilePath::LogPath()).removeRecursively());
  WriteLog(LOG_MSG, QStringLiteral("two"));
  EXPECT_EQ(LogFile("Pyrt_Local_20261220.LOG"), QByteArray("12-20 09:00:00.000|[MSG] | two\r\n"));
}

TEST_F(LogFixture, OnlyShortTextsReachTheDebuggerOutput) {
  // 300 characters is the longest text the debugger output gets. One more keeps the line out of
  // it, but the file takes both in full.
  const QString exact(300, u'x');
  const QString longer(301, u'y');
  WriteLog(LOG_DEBUG, exact);
  WriteLog(LOG_DEBUG, longer);
  ASSERT_EQ(debug_.size(), 1);
  static const QRegularExpression shape(
      QStringLiteral(R"(^\[\d\d:\d\d:\d\d\.\d\d\d\]\[DEBUG\]:x{300}$)"));
  EXPECT_TRUE(shape.match(debug_.front()).hasMatch()) << debug_.front().left(40).toStdString();
  // No fixed clock is set here, so the file name follows today's date.
  const QByteArray file = LogFile(
      QStringLiteral("Pyrt_Local_%1.LOG").arg(QDate::currentDate().toString(u"yyyyMMdd")).toLatin1());
  EXPECT_TRUE(file.contains(exact.toLatin1()));
  EXPECT_TRUE(file.contains(longer.toLatin1()));
}

TEST(Log, WithoutLoggersOnlyTheDebuggerOutputIsWritten) {
  TestHome home;
  QStringList seen;
  SetDebugSink([&](QStringView line) { seen << line.toString(); });
  // InitLogs was not called. The line must still reach the sink, and the attempt must not make the
  // log folder.
  WriteCardLog(LOG_HINT, QStringLiteral("no logger yet"));
  ResetDebugSink();
  ASSERT_EQ(seen.size(), 1);
  EXPECT_TRUE(seen.front().endsWith(QStringLiteral("[HINT]:no logger yet")));
  EXPECT_FALSE(QDir(TFilePath::LogPath()).exists());
}

TEST(Log, LevelTags) {
  const char* expected[] = {"[EMG]",  "[ALERT]", "[FATAL]", "[ERROR]",
                            "[WARN]", "[HINT]",  "[MSG]",   "[DEBUG]"};
  // The tags are tied to the level numbers, from 0 for [EMG] to 7 for [DEBUG], so inserting or
  // moving a level changes what the lines say.
  for (int level = 0; level < 8; ++level) EXPECT_STREQ(LogLevelTag(level), expected[level]);
}

TEST(Log, AFolderThatCannotBeMadeStopsTheStart) {
  TestHome home;
  // A plain file stands where a parent folder is needed, so the log folder below it cannot be
  // made.
  home.WriteBytes(QStringLiteral("blocker"), "a file, not a folder");
  try {
    TLog log(home.File(QStringLiteral("blocker/Log")), QStringLiteral("Pyrt"));
    FAIL() << "the logger was made";
  } catch (const TLogFolderError& e) {
    EXPECT_STREQ(e.what(), "创建日志目录失败，无法载入日志");
  }
}

TEST(AsyncLog, AFullFileIsSetAsideAndNothingIsLost) {
  TestHome home;
  const QString file = home.File(QStringLiteral("Log/FaceComparison.log"));
  {
    // The limit of 400 bytes is far less than 40 lines need, so the writer has to start new files
    // several times.
    TAsyncLogFile log(file, 400);
    for (int i = 0; i < 40; ++i) log.Post(LOG_ERROR, QStringLiteral("line %1").arg(i));
    log.Flush();
  }
  const QStringList files = QDir(home.File(QStringLiteral("Log"))).entryList(QDir::Files, QDir::Name);
  ASSERT_GT(files.size(), 2);
  QByteArray all;
  for (const QString& name : files) {
    QFile f(home.File(QStringLiteral("Log/") + name));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // A line that no longer fits must go to the next file instead of pushing this one over the
    // limit.
    EXPECT_LE(f.size(), 400) << name.toStdString();
    all += f.readAll();
  }
  for (int i = 0; i < 40; ++i) {
    EXPECT_EQ(all.count(QStringLiteral("| line %1\r\n").arg(i).toLatin1()), 1) << i;
  }
}

TEST(AsyncLog, TheFirstWriterStays) {
  TestHome home;
  InitAsyncLog(home.File(QStringLiteral("Log/FaceComparison.log")));
  // With a writer already in place, this call changes nothing: the first path stays in use.
  InitAsyncLog(home.File(QStringLiteral("Log/Other.log")));
  ASSERT_NE(AsyncLog(), nullptr);
  EXPECT_TRUE(AsyncLog()->FileName().endsWith(QStringLiteral("FaceComparison.log")));
  WriteAsyncLog(LOG_ERROR, QStringLiteral("pool error"));
  AsyncLog()->Flush();
  EXPECT_TRUE(home.ReadBytes(QStringLiteral("Log/FaceComparison.log")).contains("[ERROR] | pool error"));
  // The writer is shared by the whole process. Left in place, it would make a later InitAsyncLog
  // do nothing.
  FinalizeAsyncLog();
}

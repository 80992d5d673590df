// The reader's message list: bounded, repeats counted on one line, written
// whole to its file at the end and while it runs.
#include "payment/reader/ReaderLog.h"

#include "shell/support/QtPrinters.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTest>

using payment::TReaderLog;

namespace {

TEST(ReaderLog, KeepsTheNewestLines) {
  TestHome home;
  TReaderLog log(home.File(QStringLiteral("log.txt")));
  for (int i = 0; i < TReaderLog::kMaxLines + 5; ++i) {
    log.Add(QStringLiteral("s"), QStringLiteral("line %1").arg(i));
  }
  const QStringList lines = log.Lines();
  ASSERT_EQ(lines.size(), TReaderLog::kMaxLines);
  EXPECT_EQ(lines.first(), QStringLiteral("s - line 5"));
  EXPECT_EQ(lines.last(), QStringLiteral("s - line 1004"));
}

TEST(ReaderLog, RepeatsInARowShareALine) {
  TestHome home;
  TReaderLog log(home.File(QStringLiteral("log.txt")));
  log.Add(QStringLiteral("1"), QStringLiteral("ReadPhysical Error."));
  // Each repeat has a new stamp, so lines are compared by their text alone. The shared line keeps
  // the first stamp, 1, and shows the count and the latest stamp, both 3000 here.
  for (int i = 2; i <= 3000; ++i) log.Add(QString::number(i), QStringLiteral("ReadPhysical Error."));
  log.Add(QStringLiteral("3001"), QStringLiteral("ReadPhysical Success."));
  // The same text again, but another line lies between, so it starts a line of its own instead of
  // raising the earlier count.
  log.Add(QStringLiteral("3002"), QStringLiteral("ReadPhysical Error."));
  EXPECT_EQ(log.Lines(), QStringList({"1 - ReadPhysical Error. (3000 times, last 3000)",
                                      "3001 - ReadPhysical Success.",
                                      "3002 - ReadPhysical Error."}));
}

TEST(ReaderLog, TheFileIsWrittenWholeInCodePage936WhenTheListGoes) {
  TestHome home;
  const QString file = home.File(QStringLiteral("TOVKReaderLog.txt"));
  // Content left from before, which the new list must replace and not append to.
  home.WriteBytes(QStringLiteral("TOVKReaderLog.txt"), "an older run's list\r\n");
  {
    // The inner scope destroys the log before the file is read, because the destructor does the
    // final write.
    TReaderLog log(file);
    log.Add(QStringLiteral("20240315.102030"), QStringLiteral("OpenComport Success - Comport is COM3."));
    log.Add(QStringLiteral("20240315.102031"), QStringLiteral("卡号"));
    log.Add(QStringLiteral("20240315.102032"), QStringLiteral("卡号"));
  }
  // The expected bytes are spelled out in hex because the source is not in code page 936: bfa8 and
  // bac5 are the two characters of the repeated text.
  EXPECT_EQ(home.ReadBytes(QStringLiteral("TOVKReaderLog.txt")),
            QByteArray("20240315.102030 - OpenComport Success - Comport is COM3.\r\n"
                       "20240315.102031 - ") +
                HexBytes("bfa8bac5") + QByteArray(" (2 times, last 20240315.102032)\r\n"));
}

TEST(ReaderLog, IsWrittenWhileItRuns) {
  TestHome home;
  const QString file = home.File(QStringLiteral("TOVKReaderLog.txt"));
  // A short write interval, so the file appears while the log still exists and the destructor
  // plays no part.
  TReaderLog log(file, std::chrono::milliseconds(20));
  log.Add(QStringLiteral("1"), QStringLiteral("first"));
  // Polls for up to 20 seconds, since the write happens at a time the test does not control. It
  // returns as soon as the content matches.
  EXPECT_TRUE(QTest::qWaitFor([&] { return home.ReadBytes(QStringLiteral("TOVKReaderLog.txt")) == "1 - first\r\n"; },
                              20000));
  // The second write must hold both lines, so the file has the full list again and not just the
  // new entry.
  log.Add(QStringLiteral("2"), QStringLiteral("second"));
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return home.ReadBytes(QStringLiteral("TOVKReaderLog.txt")) == "1 - first\r\n2 - second\r\n"; },
      20000));
}

}  // namespace

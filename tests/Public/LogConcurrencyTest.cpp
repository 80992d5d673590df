/*
 * Eight threads write numbered messages through WriteLog into a fresh home folder, then the log
 * files are read back, decoded from GBK and matched line by line. A count for each thread and line
 * number shows that nothing was torn, lost or written twice.
 */
#include "Public/LogUtils.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <thread>
#include <vector>

#include "Public/FilePath.h"
#include "platform/Gbk.h"
#include "support/TestHome.h"

// Eight threads logging at once leave only whole lines, each exactly once.
TEST(LogConcurrency, EightThreadsLeaveOnlyWholeLines) {
  TestHome home;
  InitLogs();
  SetDebugSink({});
  constexpr int kThreads = 8;
  constexpr int kLines = 1500;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kLines; ++i) {
        WriteLog(LOG_MSG, QStringLiteral("thread %1 line %2 红烧肉").arg(t).arg(i));
      }
    });
  }
  for (auto& th : threads) th.join();
  FinalizeLogs();
  ResetDebugSink();

  QByteArray all;
  // The files are joined because a run that crosses midnight spreads its lines over two day files.
  for (const QString& name : QDir(TFilePath::LogPath()).entryList(QDir::Files)) {
    QFile f(TFilePath::LogPath() + name);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    all += f.readAll();
  }
  const QList<QByteArray> lines = all.split('\n');
  // The last piece is empty only when the data ends in a line feed, so the loop below stops one
  // piece short.
  ASSERT_EQ(lines.back(), QByteArray());
  std::vector<std::vector<int>> seen(kThreads, std::vector<int>(kLines, 0));
  static const QRegularExpression shape(QStringLiteral(
      R"(^\d\d-\d\d \d\d:\d\d:\d\d\.\d\d\d\|\[MSG\] \| thread (\d) line (\d+) 红烧肉\r$)"));
  for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
    const auto m = shape.match(platform::GbkDecode(lines[i]));
    ASSERT_TRUE(m.hasMatch()) << "line " << i;
    ++seen[m.captured(1).toInt()][m.captured(2).toInt()];
  }
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kLines; ++i) ASSERT_EQ(seen[t][i], 1) << t << " " << i;
  }
}

// The record writer is killed at random moments while it drains a pending
// queue of trades into SQLite. After each kill the database holds every
// trade at most once and each with all its details; after the last restart
// every trade is there exactly once, and the pending queue is empty.
#include "WriterFixture.h"

#include "Public/FilePath.h"

#include <QElapsedTimer>

#include <chrono>
#include <csignal>
#include <random>
#include <string>
#include <thread>

#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace {

int RunAndKill(const QString& home, std::chrono::microseconds runFor) {
  const std::string path = WRITER_CRASH_CHILD;
  const std::string homeArg = home.toStdString();
  char* argv[] = {const_cast<char*>(path.c_str()), const_cast<char*>(homeArg.c_str()), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ) != 0) return -1;
  std::this_thread::sleep_for(runFor);
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

TEST_F(WriterTest, KilledWriterStoresEveryTradeOnceWithAllItsDetails) {
  constexpr int kTrades = 600;
  for (int seq = 1; seq <= kTrades; ++seq) QueueTrade(seq, 3);
  parms.reset();  // the children open the queues

  unsigned seed = static_cast<unsigned>(std::random_device{}());
  if (const char* s = std::getenv("VELMORA_CRASH_SEED"))
    seed = static_cast<unsigned>(std::stoul(s));
  std::mt19937 rng(seed);
  SCOPED_TRACE("VELMORA_CRASH_SEED=" + std::to_string(seed));

  const QString inconsistent = QStringLiteral(
      "select (select count(*) from T_C_TotalRec t where (select count(*) from T_C_DetailRec d "
      "where d.fKey = t.fKey) <> 3) + (select count(*) - count(distinct fLocalNo) from "
      "T_C_TotalRec) + (select count(*) from T_C_DetailRec d where not exists (select 1 from "
      "T_C_TotalRec t where t.fKey = d.fKey))");
  QElapsedTimer clock;
  clock.start();
  int kills = 0;
  for (int run = 0; run < 100; ++run) {
    const auto runFor = std::chrono::microseconds(std::uniform_int_distribution<>(0, 70000)(rng));
    if (RunAndKill(home->Path(), runFor) == SIGKILL) ++kills;
    ASSERT_EQ(Scalar(inconsistent), "0") << "after kill " << run;
    // The queue opens with a sound header after every kill.
    TMidData pending(QStringLiteral("check"), TFilePath::ConsTmpFile());
    TQueueHeader h;
    ASSERT_TRUE(pending.ReadHeader(h));
    ASSERT_LE(int64_t{h.Head} + h.Count, h.EndIndex);
  }
  const QString written = Scalar("select count(*) from T_C_TotalRec");

  // The last start runs to the end.
  parms = OpenRecordQueues();
  ASSERT_TRUE(parms);
  StartWriter();
  ASSERT_TRUE(WaitUntil([&] { return Pending() == 0; }, std::chrono::seconds(40)));
  StopWriter();
  EXPECT_EQ(Scalar("select count(distinct fLocalNo) || ' ' || count(*) from T_C_TotalRec"),
            QStringLiteral("%1 %1").arg(kTrades));
  EXPECT_EQ(Scalar(inconsistent), "0");
  EXPECT_GE(Archived(), 4 * kTrades);
  EXPECT_GE(kills, 100);
  EXPECT_LT(clock.elapsed(), 60000);
  std::printf("%d kills; %s of %d trades written while killing; %lld ms\n", kills,
              written.toUtf8().constData(), kTrades, static_cast<long long>(clock.elapsed()));
}

}  // namespace

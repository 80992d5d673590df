// The record writer killed while it drains a pending queue of trades into
// SQLite: after each kill the database holds every trade at most once and
// each with all its details; after the last restart every trade is there
// exactly once, and the pending queue is empty. And trades whose retry must
// recognise the row an earlier try committed (sub-cent amounts, unusual POS
// numbers, columns that pad), retried after an archive that refused them and
// after a kill between the commit and the removal.
#include "WriterFixture.h"

#include "Public/FilePath.h"
#include "datastore/queue/QueueTestSupport.h"

#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <random>
#include <string>
#include <thread>

#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

struct ChildRun {
  int exitSignal = 0;
  int commits = 0;  // the units it said it committed
  bool reachedTarget = false;
};

// Runs the writer of the program folder in a child. With `commits` above 0
// it is killed `after` the moment it reported that many commits; with
// --kill-after-commit it ends itself after its first one. Counting commits
// rather than time keeps the test the same on a busy machine.
ChildRun RunWriter(const QString& home, int commits, std::chrono::microseconds after,
                   bool killAfterCommit = false) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addclose(&actions, fds[1]);
  const std::string path = WRITER_CRASH_CHILD;
  const std::string homeArg = home.toStdString();
  std::string mode = "--kill-after-commit";
  char* argv[] = {const_cast<char*>(path.c_str()), const_cast<char*>(homeArg.c_str()),
                  killAfterCommit ? mode.data() : nullptr, nullptr};
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  ChildRun run;
  if (rc != 0) {
    close(fds[0]);
    return run;
  }
  char buf[256];
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!killAfterCommit && run.commits < commits && std::chrono::steady_clock::now() < giveUp) {
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    const ssize_t n = read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    run.commits += static_cast<int>(std::count(buf, buf + n, '\n'));
  }
  run.reachedTarget = killAfterCommit || run.commits >= commits;
  int status = 0;
  if (killAfterCommit) {
    // It ends by itself; only one that hangs is stopped here.
    while (waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > giveUp) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        run.reachedTarget = false;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  } else {
    std::this_thread::sleep_for(after);
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  if (WIFSIGNALED(status)) run.exitSignal = WTERMSIG(status);
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) {
    run.commits += static_cast<int>(std::count(buf, buf + n, '\n'));
  }
  close(fds[0]);
  return run;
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
  int kills = 0;
  int asked = 0;
  for (int run = 0; run < 100; ++run) {
    // Killed once it said it committed 1 to 4 units, a moment later: in the
    // middle of archiving, removing or writing the next one. Never more than
    // the queue still holds.
    const int left = kTrades - Scalar("select count(*) from T_C_TotalRec").toInt();
    const int commits = std::min(left, std::uniform_int_distribution<>(1, 4)(rng));
    if (commits == 0) break;
    const auto after = std::chrono::microseconds(std::uniform_int_distribution<>(0, 3000)(rng));
    const ChildRun r = RunWriter(home->Path(), commits, after);
    ASSERT_TRUE(r.reachedTarget) << "run " << run << ": the writer stopped committing";
    asked += commits;
    if (r.exitSignal == SIGKILL) ++kills;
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
  ASSERT_TRUE(WaitUntil([&] { return Pending() == 0; }, std::chrono::seconds(120)));
  StopWriter();
  EXPECT_EQ(Scalar("select count(distinct fLocalNo) || ' ' || count(*) from T_C_TotalRec"),
            QStringLiteral("%1 %1").arg(kTrades));
  EXPECT_EQ(Scalar(inconsistent), "0");
  EXPECT_GE(Archived(), 4 * kTrades);
  EXPECT_GE(kills, 100);
  std::printf("%d kills after %d commits asked for; %s of %d trades written while killing\n",
              kills, asked, written.toUtf8().constData(), kTrades);
}

// ---- retries that must find their own trade -------------------------------

struct RetryCase {
  const char* name;
  const char* posId;
  int64_t moneyRaw;       // MoneySum and MoneyCons, in ten-thousandths
  const char* dbBefore;   // statements run before the writer starts
};
void PrintTo(const RetryCase& c, std::ostream* os) { *os << c.name; }

enum class TRetryWay { ArchiveRefused, KilledAfterCommit };

class RetriedTrade : public WriterTest,
                     public testing::WithParamInterface<std::tuple<RetryCase, TRetryWay>> {
 protected:
  void SetUp() override {
    const RetryCase& c = std::get<0>(GetParam());
    home = std::make_unique<RecordsHome>(
        QStringLiteral("[SYSTEM]\nsPosID=%1\n").arg(QString::fromUtf8(c.posId)));
    pool = home->MakePool();
    parms = OpenRecordQueues();
    ASSERT_TRUE(parms);
  }
};

// SQL Server keeps fPOSCode char(16) padded with blanks and fConsTime in
// 1/300 s: a moment bound as .005 comes back as .007.
#define AS_SQL_SERVER_KEEPS_IT                                                                \
  "create trigger as_server after insert on T_C_TotalRec begin update T_C_TotalRec set "      \
  "fPOSCode = substr(new.fPOSCode || '                ', 1, 16), fConsTime = "                \
  "strftime('%Y-%m-%d %H:%M:%f', new.fConsTime, '+0.002 seconds') where fCode = new.fCode; end"

TEST_P(RetriedTrade, IsStoredOnceWithAllItsDetails) {
  const RetryCase& c = std::get<0>(GetParam());
  const TRetryWay way = std::get<1>(GetParam());
  if (*c.dbBefore) home->Exec({QString::fromUtf8(c.dbBefore)});
  TConsQueueRec trade = QueuedTrade(1, 3);
  trade.POSCode = QString::fromUtf8(c.posId);
  trade.MoneySum = Money::FromRaw(c.moneyRaw);
  trade.MoneyCons = Money::FromRaw(c.moneyRaw);
  trade.ConsTime = EncodeDateTime({2024, 1, 1, 12, 0, 1, 5}).value();
  QueueRecord(trade);
  for (int n = 0; n < 3; ++n) {
    TConsQueueRec d = QueuedDetail(1, n);
    d.ConsTime = trade.ConsTime;
    QueueRecord(d);
  }

  std::atomic<int> commits{0};
  if (way == TRetryWay::ArchiveRefused) {
    // The archive is full and may not grow (the file size limit stands in
    // for a full disk) while the writer commits and tries again.
    parms.reset();
    const QString archive = TFilePath::ConsDataFile();
    home->WriteBytes(QStringLiteral("Data/") + QFileInfo(archive).fileName(),
                     QueueFileBytes(HeaderBytes(10000, 10000, 10000, 0), 10000));
    parms = OpenRecordQueues();
    ASSERT_TRUE(parms);
    TConsRecThread::TOptions options = FastOptions();
    options.afterCommit = [&](const QString&) { commits.fetch_add(1); };
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit tight = saved;
    tight.rlim_cur = static_cast<rlim_t>(FileSize(archive));
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tight), 0);
    writer = std::make_unique<TConsRecThread>(false, *parms, pool, nullptr, options);
    // Three commits: the first try and two retries that found their row.
    const bool retried = WaitUntil([&] { return commits.load() >= 3; });
    setrlimit(RLIMIT_FSIZE, &saved);
    ASSERT_TRUE(retried);
  } else {
    parms.reset();
    const ChildRun r = RunWriter(home->Path(), 0, {}, true);
    ASSERT_TRUE(r.reachedTarget);
    ASSERT_EQ(r.exitSignal, SIGKILL);
    ASSERT_EQ(Scalar("select count(*) from T_C_TotalRec"), "1") << "the kill came after the commit";
    parms = OpenRecordQueues();
    ASSERT_TRUE(parms);
    ASSERT_EQ(Pending(), 4) << "and before the removal";
    StartWriter();
  }
  ASSERT_TRUE(WaitUntil([&] { return Pending() == 0; }));
  StopWriter();

  const QString key = TConsQueueRec::Unpack(ArchivedAt(Archived() - 4)).Key;
  EXPECT_EQ(Scalar("select count(*) from T_C_TotalRec"), "1");
  EXPECT_EQ(Scalar("select fKey from T_C_TotalRec"), key);
  EXPECT_TRUE(key.contains(QString::fromUtf8(c.posId))) << key.toStdString();
  EXPECT_EQ(Scalar(QStringLiteral("select count(*) from T_C_DetailRec where fKey = '%1'").arg(key)),
            "3");
  EXPECT_EQ(Scalar("select count(*) from T_C_DetailRec"), "3");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RetriedTrade,
    testing::Combine(
        testing::Values(RetryCase{"SubCentHalfUp", "00001", 100050, ""},
                        RetryCase{"SubCentSmall", "00001", 150, ""},
                        RetryCase{"BlankInPosId", "POS 1", 100100, ""},
                        RetryCase{"ChinesePosId", "收银1", 100100, ""},
                        RetryCase{"SixteenCharacterPosId", "ABCDEFGHIJKLMNOP", 100100, ""},
                        RetryCase{"PaddedPosCodeAndServerTime", "00001", 100100,
                                  AS_SQL_SERVER_KEEPS_IT}),
        testing::Values(TRetryWay::ArchiveRefused, TRetryWay::KilledAfterCommit)),
    [](const testing::TestParamInfo<std::tuple<RetryCase, TRetryWay>>& info) {
      return std::string(std::get<0>(info.param).name) +
             (std::get<1>(info.param) == TRetryWay::ArchiveRefused ? "_ArchiveRefused"
                                                                   : "_KilledAfterCommit");
    });

}  // namespace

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
#include "support/PipedChild.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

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
  std::vector<std::string> argv = {WRITER_CRASH_CHILD, home.toStdString()};
  if (killAfterCommit) argv.push_back("--kill-after-commit");
  PipedChild child(std::move(argv));
  ChildRun run;
  if (!child.Started()) return run;
  const auto committed = [&](const std::string&) { ++run.commits; };
  if (killAfterCommit) {
    run.exitSignal = child.WaitAtMost(std::chrono::seconds(60));
    run.reachedTarget = run.exitSignal >= 0;
    return run;
  }
  run.reachedTarget = child.ReadUntil(
      committed, [&] { return run.commits >= commits; }, std::chrono::seconds(60));
  std::this_thread::sleep_for(after);
  run.exitSignal = child.Kill(committed);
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
  std::printf("%d kills after %d commits asked for; %s of %d trades written while killing\n", kills,
              asked, written.toUtf8().constData(), kTrades);
}

// ---- retries that must find their own trade -------------------------------

struct RetryCase {
  const char* name;
  const char* posId;
  int64_t moneyRaw;      // MoneySum and MoneyCons, in ten-thousandths
  const char* dbBefore;  // statements run before the writer starts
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
#define AS_SQL_SERVER_KEEPS_IT                                                           \
  "create trigger as_server after insert on T_C_TotalRec begin update T_C_TotalRec set " \
  "fPOSCode = substr(new.fPOSCode || '                ', 1, 16), fConsTime = "           \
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
    std::optional<RefusingArchive> full;
    full.emplace(*this);
    TConsRecThread::TOptions options = FastOptions();
    options.afterCommit = [&](const QString&) { commits.fetch_add(1); };
    writer = std::make_unique<TConsRecThread>(false, *parms, pool, nullptr, options);
    // Three commits: the first try and two retries that found their row.
    const bool retried = WaitUntil([&] { return commits.load() >= 3; });
    full.reset();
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
    testing::Combine(testing::Values(RetryCase{"SubCentHalfUp", "00001", 100050, ""},
                                     RetryCase{"SubCentSmall", "00001", 150, ""},
                                     RetryCase{"BlankInPosId", "POS 1", 100100, ""},
                                     RetryCase{"ChinesePosId", "收银1", 100100, ""},
                                     RetryCase{"SixteenCharacterPosId", "ABCDEFGHIJKLMNOP", 100100,
                                               ""},
                                     RetryCase{"PaddedPosCodeAndServerTime", "00001", 100100,
                                               AS_SQL_SERVER_KEEPS_IT}),
                     testing::Values(TRetryWay::ArchiveRefused, TRetryWay::KilledAfterCommit)),
    [](const testing::TestParamInfo<std::tuple<RetryCase, TRetryWay>>& info) {
      return std::string(std::get<0>(info.param).name) +
             (std::get<1>(info.param) == TRetryWay::ArchiveRefused ? "_ArchiveRefused"
                                                                   : "_KilledAfterCommit");
    });

}  // namespace

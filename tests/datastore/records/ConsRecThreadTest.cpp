#include "WriterFixture.h"

#include "Public/FilePath.h"
#include "datastore/SQLConnPool.h"
#include "datastore/queue/QueueTestSupport.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>

#include <csignal>

#include <sys/resource.h>

namespace {

QString Today() { return QDate::currentDate().toString(QStringLiteral("yyyyMMdd")); }
QString FirstKey() { return Today() + QStringLiteral("00001000001"); }

TEST_F(WriterTest, TradeWithThreeDetailsBecomesFourRowsWithOneKeyAndIsArchivedInOrder) {
  TConsQueueRec trade = QueuedTrade(1, 3);
  trade.CardNo = QStringLiteral("12345678 ABC");
  QueueRecord(trade);
  for (int n = 0; n < 3; ++n) QueueRecord(QueuedDetail(1, n));
  StartWriter();
  ASSERT_TRUE(WaitUntil([&] { return Pending() == 0; }));
  StopWriter();

  EXPECT_EQ(Scalar("select count(*) || ' ' || fKey || ' ' || fCardNo || ' ' || fMoneySum from "
                   "T_C_TotalRec"),
            QStringLiteral("1 %1 12345678 10.01").arg(FirstKey()));
  EXPECT_EQ(Scalar("select group_concat(fKey || ':' || fWaresCode, ',') from "
                   "(select * from T_C_DetailRec order by fCode)"),
            QStringLiteral("%1:001,%1:002,%1:003").arg(FirstKey()));

  // The archive holds the queue's bytes, with the key the writer stored.
  ASSERT_EQ(Archived(), 4);
  trade.Key = FirstKey();
  EXPECT_EQ(ArchivedAt(0), trade.Pack());
  for (int n = 0; n < 3; ++n) EXPECT_EQ(ArchivedAt(n + 1), QueuedDetail(1, n).Pack());
}

TEST_F(WriterTest, EmptyQueueWritesNothing) {
  StartWriter();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  StopWriter();
  EXPECT_EQ(Scalar("select count(*) from T_C_TotalRec"), "0");
  EXPECT_EQ(Archived(), 0);
}

struct RetryCase {
  const char* name;
  const char* storedKey;  // in the pending trade's slot; "\1" for a key write cut short
  const char* dbBefore;   // statements run before the writer starts
  int tradesAfter;
  int detailsUnderKey;  // details under the key the trade ends with
  bool newNumberDrawn;
};
void PrintTo(const RetryCase& c, std::ostream* os) { *os << c.name; }

class Retry : public WriterTest, public testing::WithParamInterface<RetryCase> {};

TEST_P(Retry, ATradeIsNeverStoredTwiceAndItsDetailsCarryItsKey) {
  const RetryCase& c = GetParam();
  home->Exec(QString::fromUtf8(c.dbBefore).split(u';', Qt::SkipEmptyParts));
  QueueTrade(1, 3);
  const QString stored = QString::fromUtf8(c.storedKey);
  if (stored == u"\1") {
    // Length byte written, text not yet: what a key write cut short leaves.
    QFile f(parms->TmpFile()->FileName());
    parms.reset();
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.seek(220 + 1));
    f.write(QByteArray(1, char(19)));
    f.close();
    parms = OpenRecordQueues();
  } else if (!stored.isEmpty()) {
    ASSERT_TRUE(parms->TmpFile()->RewriteKey(0, stored));
  }
  StartWriter();
  ASSERT_TRUE(WaitUntil([&] { return Pending() == 0; }));
  StopWriter();

  const QString key = TConsQueueRec::Unpack(ArchivedAt(0)).Key;
  EXPECT_EQ(Scalar("select count(*) from T_C_TotalRec").toInt(), c.tradesAfter);
  EXPECT_EQ(Scalar(QStringLiteral("select count(*) from T_C_DetailRec where fKey = '%1'").arg(key))
                .toInt(),
            c.detailsUnderKey);
  EXPECT_EQ(Scalar(QStringLiteral("select count(*) from T_C_TotalRec where fKey = '%1' and "
                                  "fLocalNo = 'L1'")
                       .arg(key)),
            "1");
  EXPECT_EQ(Scalar("select count(*) from T_B_NewNo") == u"1", c.newNumberDrawn);
  EXPECT_EQ(Archived(), 4);
}

// The trade row as an earlier try left it: the values of QueuedTrade(1, 3).
#define STORED_TRADE(key)                                                                 \
  "insert into T_C_TotalRec (fKey, fPOSCode, fMoneySum, fMoneyCons, ffktime, fConsTime, " \
  "fLocalNo) values ('" key "', '00001', 10.01, 9.01, 1, '2024-01-01 12:00:01.000', 'L1');"
#define STORED_DETAIL(key, ware) \
  "insert into T_C_DetailRec (fKey, fWaresCode, fConsTime) values ('" key "', '" ware "', '');"

INSTANTIATE_TEST_SUITE_P(
    Cases, Retry,
    testing::Values(
        RetryCase{"fresh", "", "", 1, 3, true},
        RetryCase{"committed_then_killed", "K1",
                  STORED_TRADE("K1") STORED_DETAIL("K1", "001") STORED_DETAIL("K1", "002")
                      STORED_DETAIL("K1", "003"),
                  1, 3, false},
        RetryCase{"committed_before_the_last_detail_came", "K1",
                  STORED_TRADE("K1") STORED_DETAIL("K1", "001") STORED_DETAIL("K1", "002"), 1, 3,
                  false},
        RetryCase{"key_stored_not_committed", "K1", "", 1, 3, false},
        RetryCase{"key_write_cut_short", "\1", "", 1, 3, true},
        RetryCase{"key_held_by_another_trade", "K1",
                  "insert into T_C_TotalRec (fKey, fPOSCode, fConsTime, fLocalNo) values "
                  "('K1', '00001', '2023-05-05 10:00:00.000', 'OTHER');",
                  2, 3, true}),
    [](const testing::TestParamInfo<RetryCase>& info) { return std::string(info.param.name); });

TEST_F(WriterTest, NoRecordNumberKeepsTheTradeQueuedUntilOneCanBeDrawn) {
  home->Exec({"alter table T_B_NewNo rename to T_B_NewNo_away"});
  QueueTrade(1, 1);
  StartWriter();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(Scalar("select count(*) from T_C_TotalRec"), "0");
  EXPECT_EQ(Pending(), 2);
  EXPECT_EQ(writer->DeadLettered(), 0) << "a missing number is not the record's fault";
  home->Exec({"alter table T_B_NewNo_away rename to T_B_NewNo"});
  ASSERT_TRUE(WaitUntil([&] { return Pending() == 0; }));
  StopWriter();
  EXPECT_EQ(Scalar("select fKey from T_C_TotalRec"), FirstKey());
}

TEST_F(WriterTest, RecordsWaitForTheDatabaseAndArriveInQueueOrder) {
  auto offline = std::make_shared<TADOConnectionPool>(3);  // no parameters: no connection
  for (int seq = 1; seq <= 3; ++seq) QueueTrade(seq, 1);
  StartWriter(offline);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(Pending(), 6);
  QueueTrade(4, 1);  // the checkout goes on taking orders
  offline->SetConnParam(SqliteParam());
  ASSERT_TRUE(WaitUntil([&] { return Pending() == 0; }));
  StopWriter();
  EXPECT_EQ(Scalar("select group_concat(fLocalNo, ',') from (select * from T_C_TotalRec order by "
                   "fCode)"),
            "L1,L2,L3,L4");
}

TEST_F(WriterTest, ArchiveThatRefusesTheRecordNeverDuplicatesTheTrade) {
  // An archive queue that is full and may not grow (the file size limit
  // stands in for a full disk).
  parms.reset();
  const QString archive = TFilePath::ConsDataFile();
  home->WriteBytes(QStringLiteral("Data/") + QFileInfo(archive).fileName(),
                   QueueFileBytes(HeaderBytes(10000, 10000, 10000, 0), 10000));
  parms = OpenRecordQueues();
  ASSERT_TRUE(parms);
  QueueTrade(1, 2);

  std::signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit tight = saved;
  tight.rlim_cur = static_cast<rlim_t>(FileSize(archive));
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tight), 0);
  StartWriter();
  const bool retried = WaitUntil(
      [&] { return Scalar("select count(*) from T_C_TotalRec") == u"1" && Pending() == 3; });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // several more tries
  setrlimit(RLIMIT_FSIZE, &saved);
  ASSERT_TRUE(retried);

  ASSERT_TRUE(WaitUntil([&] { return Pending() == 0; }));
  StopWriter();
  EXPECT_EQ(Scalar("select count(*) from T_C_TotalRec"), "1");
  EXPECT_EQ(Scalar("select count(*) from T_C_DetailRec"), "2");
  EXPECT_EQ(Archived(), 10003);
}

TEST_F(WriterTest, RecordTheDatabaseRefusesIsSetAsideAndTheQueueGoesOn) {
  home->Exec(
      {"create trigger refuse before insert on T_C_TotalRec when new.fLocalNo = 'L2' "
       "begin select raise(abort, 'refused'); end"});
  DebugCapture log;
  for (int seq = 1; seq <= 3; ++seq) QueueTrade(seq, 2);
  StartWriter();
  ASSERT_TRUE(WaitUntil([&] { return Pending() == 0; }));
  StopWriter();

  EXPECT_EQ(Scalar("select group_concat(fLocalNo, ',') from (select * from T_C_TotalRec order by "
                   "fCode)"),
            "L1,L3");
  ASSERT_TRUE(parms->BadFile());
  EXPECT_EQ(parms->BadFile()->FileName(), ConsBadFileName());
  TMidData& bad = *parms->BadFile();
  ASSERT_EQ(bad.Count(), 3) << "the trade and its two details";
  bool ok = false;
  QByteArray rec;
  bad.PeekAt(0, ok, rec);
  EXPECT_EQ(TConsQueueRec::Unpack(rec).LocalNo, "L2");
  bad.PeekAt(2, ok, rec);
  EXPECT_EQ(rec, QueuedDetail(2, 1).Pack());
  EXPECT_GE(log.Count(QStringLiteral("ConsBad.ocd")), 1);
}

TEST_F(WriterTest, DatabaseThatRefusesEverythingNeverEmptiesTheQueue) {
  home->Exec(
      {"create trigger refuse before insert on T_C_TotalRec "
       "begin select raise(abort, 'read only'); end"});
  for (int seq = 1; seq <= 2; ++seq) QueueTrade(seq, 1);
  StartWriter();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(writer->DeadLettered(), 0);
  EXPECT_EQ(Pending(), 4);
  home->Exec({"drop trigger refuse"});
  ASSERT_TRUE(WaitUntil([&] { return Pending() == 0; }));
  StopWriter();
  EXPECT_EQ(Scalar("select count(*) from T_C_TotalRec"), "2");
  EXPECT_FALSE(QFileInfo::exists(ConsBadFileName()));
}

struct OddCase {
  const char* name;
  QByteArray (*head)();
};
void PrintTo(const OddCase& c, std::ostream* os) { *os << c.name; }
class OddHead : public WriterTest, public testing::WithParamInterface<OddCase> {};

QByteArray ZeroedSlot() { return QByteArray(991, '\0'); }
QByteArray OrphanDetail() { return QueuedDetail(9, 0).Pack(); }
QByteArray UnknownType() {
  TConsQueueRec r = QueuedTrade(9, 0);
  r.RecType = 7;
  return r.Pack();
}

TEST_P(OddHead, SlotThatHoldsNoTradeIsSetAsideAtOnce) {
  ASSERT_TRUE(parms->TmpFile()->Append(GetParam().head()));
  QueueTrade(1, 1);
  StartWriter();
  ASSERT_TRUE(WaitUntil([&] { return Pending() == 0; }));
  StopWriter();
  EXPECT_EQ(Scalar("select count(*) || fLocalNo from T_C_TotalRec"), "1L1");
  EXPECT_EQ(Scalar("select count(*) from T_C_DetailRec"), "1");
  ASSERT_TRUE(parms->BadFile());
  TMidData& bad = *parms->BadFile();
  ASSERT_EQ(bad.Count(), 1);
  bool ok = false;
  QByteArray rec;
  bad.Peek(ok, rec);
  EXPECT_EQ(rec, GetParam().head());
}

INSTANTIATE_TEST_SUITE_P(Cases, OddHead,
                         testing::Values(OddCase{"zeroed_slot", ZeroedSlot},
                                         OddCase{"detail_without_its_trade", OrphanDetail},
                                         OddCase{"unknown_record_type", UnknownType}),
                         [](const testing::TestParamInfo<OddCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(WriterTest, TradeWaitsForTheDetailsItAnnounces) {
  QueueRecord(QueuedTrade(1, 3));
  QueueRecord(QueuedDetail(1, 0));
  StartWriter();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(Scalar("select count(*) from T_C_TotalRec"), "0");
  QueueRecord(QueuedDetail(1, 1));
  QueueRecord(QueuedDetail(1, 2));
  ASSERT_TRUE(WaitUntil([&] { return Pending() == 0; }));
  StopWriter();
  EXPECT_EQ(Scalar("select count(*) from T_C_DetailRec"), "3");
}

TEST_F(WriterTest, DetailsThatNeverComeDoNotHoldUpTheTrade) {
  QueueRecord(QueuedTrade(1, 3));
  QueueRecord(QueuedDetail(1, 0));
  StartWriter();
  ASSERT_TRUE(WaitUntil([&] { return Pending() == 0; }));
  StopWriter();
  EXPECT_EQ(Scalar("select count(*) from T_C_TotalRec"), "1");
  EXPECT_EQ(Scalar("select count(*) from T_C_DetailRec"), "1");
}

struct UpTimeCase {
  int payType;
  int upload;
  const char* upTime;
};
void PrintTo(const UpTimeCase& c, std::ostream* os) { *os << c.payType << "_" << c.upload; }
class UpTime : public WriterTest, public testing::WithParamInterface<UpTimeCase> {};

TEST_P(UpTime, PayCodeTradesAreReportedAtTheirTradeTime) {
  TConsQueueRec trade = QueuedTrade(0, 0);
  trade.PayType = static_cast<uint8_t>(GetParam().payType);
  trade.Upload = static_cast<uint8_t>(GetParam().upload);
  QueueRecord(trade);
  StartWriter();
  ASSERT_TRUE(WaitUntil([&] { return Pending() == 0; }));
  StopWriter();
  EXPECT_EQ(Scalar("select fUpTime from T_C_TotalRec"), QLatin1String(GetParam().upTime));
}

INSTANTIATE_TEST_SUITE_P(Cases, UpTime,
                         testing::Values(UpTimeCase{3, 1, "2024-01-01 12:00:00.000"},
                                         UpTimeCase{5, 1, "2024-01-01 12:00:00.000"},
                                         UpTimeCase{1, 0, "1899-12-30 00:00:00.000"},
                                         // a one-card terminal reports the trade itself
                                         UpTimeCase{1, 1, "1899-12-30 00:00:00.000"}));

TEST_F(WriterTest, NothingIsWrittenWhileTheLocalDatabaseIsMarkedUnusable) {
  bLocalDBOK.store(false);
  QueueTrade(1, 1);
  StartWriter();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(Pending(), 2);
  bLocalDBOK.store(true);
  ASSERT_TRUE(WaitUntil([&] { return Pending() == 0; }));
}

}  // namespace

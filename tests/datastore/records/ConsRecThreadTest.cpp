/*
 * Runs the queue writer TConsRecThread against a SQLite database and queue files on disk, and
 * checks where queued trades and their details end up. Records leave the pending queue for
 * T_C_TotalRec and T_C_DetailRec and then the archive, or go to the bad file when they cannot be
 * stored. A test usually queues its records and prepares the database first, starts the writer,
 * waits until Pending() is 0, stops the writer and then reads tables and files. The writer has its
 * own thread, so tests that expect nothing to happen sleep for a fixed time instead of waiting for
 * a condition.
 */
#include "WriterFixture.h"

#include "Public/FilePath.h"
#include "datastore/SQLConnPool.h"
#include "datastore/Tags.h"
#include "datastore/queue/QueueTestSupport.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

QString Today() { return QDate::currentDate().toString(QStringLiteral("yyyyMMdd")); }
// The key of the day's first trade at POS 00001: eight date digits, the five characters of the
// sPosID and a six-digit counter, 19 characters together. It is the right expectation only while
// no number has been drawn for today.
QString FirstKey() { return Today() + QStringLiteral("00001000001"); }

TEST_F(WriterTest, TradeWithThreeDetailsBecomesFourRowsWithOneKeyAndIsArchivedInOrder) {
  TConsQueueRec trade = QueuedTrade(1, 3);
  // The blank matters: the table gets the part before it, 12345678, while the archive keeps the
  // card number as queued.
  trade.CardNo = QStringLiteral("12345678 ABC");
  QueueRecord(trade);
  for (int n = 0; n < 3; ++n) QueueRecord(QueuedDetail(1, n));
  StartWriter();
  ASSERT_TRUE(WaitUntil([&] { return Pending() == 0; }));
  StopWriter();

  // QueuedTrade(1, 3) has a sum of 1000 + 1 cents, hence 10.01. The leading 1 is the row count, so
  // a second trade row would show here too.
  EXPECT_EQ(Scalar("select count(*) || ' ' || fKey || ' ' || fCardNo || ' ' || fMoneySum from "
                   "T_C_TotalRec"),
            QStringLiteral("1 %1 12345678 10.01").arg(FirstKey()));
  // Ordering by fCode gives the order of insertion, so the string proves both the shared key and
  // the order of the lines.
  EXPECT_EQ(Scalar("select group_concat(fKey || ':' || fWaresCode, ',') from "
                   "(select * from T_C_DetailRec order by fCode)"),
            QStringLiteral("%1:001,%1:002,%1:003").arg(FirstKey()));

  // The archive holds the queue's bytes, with the key the writer stored.
  ASSERT_EQ(Archived(), 4);
  trade.Key = FirstKey();
  EXPECT_EQ(ArchivedAt(0), trade.Pack());
  // The details are archived with their key still empty; they follow the trade directly, at
  // positions 1 to 3.
  for (int n = 0; n < 3; ++n) EXPECT_EQ(ArchivedAt(n + 1), QueuedDetail(1, n).Pack());
}

TEST_F(WriterTest, EmptyQueueWritesNothing) {
  StartWriter();
  // There is no event to wait for when nothing should happen, so the writer simply gets time in
  // which it could go wrong.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  StopWriter();
  EXPECT_EQ(Scalar("select count(*) from T_C_TotalRec"), "0");
  EXPECT_EQ(Archived(), 0);
}

// One state in which an earlier run may have left the head trade, with the result a restarted
// writer must reach from it. The queue slot and the database are set separately, because the key
// is stored in the slot before the rows are committed.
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
  // Statements are separated by semicolons, so none may contain one in its text. Skipping empty
  // parts drops the piece after the last semicolon and turns an empty dbBefore into no statement
  // at all.
  home->Exec(QString::fromUtf8(c.dbBefore).split(u';', Qt::SkipEmptyParts));
  QueueTrade(1, 3);
  const QString stored = QString::fromUtf8(c.storedKey);
  if (stored == u"\1") {
    // Length byte written, text not yet: what a key write cut short leaves.
    QFile f(parms->TmpFile()->FileName());
    // The queue objects are closed before the file is changed underneath them and opened again
    // afterwards, so the writer meets the damaged slot as it would after a restart. The file name
    // was taken first, because TmpFile() belongs to parms.
    parms.reset();
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.seek(220 + 1));
    // 19 is the length of a complete key for POS 00001: 8 + 5 + 6. The slot therefore announces a
    // key whose text is not there.
    f.write(QByteArray(1, char(19)));
    f.close();
    parms = OpenRecordQueues();
  } else if (!stored.isEmpty()) {
    ASSERT_TRUE(parms->TmpFile()->RewriteKey(0, stored));
  }
  StartWriter();
  ASSERT_TRUE(WaitUntil([&] { return Pending() == 0; }));
  StopWriter();

  // The archived trade tells which key was used in the end, whether the stored one was kept or a
  // new one drawn. The queries below look for rows under that key.
  const QString key = TConsQueueRec::Unpack(ArchivedAt(0)).Key;
  EXPECT_EQ(Scalar("select count(*) from T_C_TotalRec").toInt(), c.tradesAfter);
  EXPECT_EQ(Scalar(QStringLiteral("select count(*) from T_C_DetailRec where fKey = '%1'").arg(key))
                .toInt(),
            c.detailsUnderKey);
  // The key must belong to this trade, L1. In the row where another trade holds K1, counting keys
  // alone would not notice a mix-up.
  EXPECT_EQ(Scalar(QStringLiteral("select count(*) from T_C_TotalRec where fKey = '%1' and "
                                  "fLocalNo = 'L1'")
                       .arg(key)),
            "1");
  // The counter table starts empty and gets its row with the first number drawn, so a count of 1
  // means a new key was made and 0 that the stored one was used again.
  EXPECT_EQ(Scalar("select count(*) from T_B_NewNo") == u"1", c.newNumberDrawn);
  // Whatever was already in the database, the trade and its three details are archived once each.
  EXPECT_EQ(Archived(), 4);
}

// The trade row as an earlier try left it: the values of QueuedTrade(1, 3).
#define STORED_TRADE(key)                                                                 \
  "insert into T_C_TotalRec (fKey, fPOSCode, fMoneySum, fMoneyCons, ffktime, fConsTime, " \
  "fLocalNo) values ('" key "', '00001', 10.01, 9.01, 1, '2024-01-01 12:00:01.000', 'L1');"
// The semicolon at the end is what the test splits on when these macros are joined into one
// string. The key and ware must be string literals, since they are pasted together by the
// compiler.
#define STORED_DETAIL(key, ware) \
  "insert into T_C_DetailRec (fKey, fWaresCode, fConsTime) values ('" key "', '" ware "', '');"

// A stored key is used again when the table has no row under it or has this same trade. With two
// of three details present, just the missing one is added, so the count is 3 and not 5. When K1
// belongs to a trade with another time and local number, a new key is drawn and two trades remain.
// A key cut short counts as no key.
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
  // Renaming the table makes drawing a number fail while the rest of the database works, and lets
  // the test undo it without losing the table.
  home->Exec({"alter table T_B_NewNo rename to T_B_NewNo_away"});
  QueueTrade(1, 1);
  StartWriter();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(Scalar("select count(*) from T_C_TotalRec"), "0");
  // The trade and its one detail are both still queued; neither may leave without the other.
  EXPECT_EQ(Pending(), 2);
  EXPECT_EQ(writer->DeadLettered(), 0) << "a missing number is not the record's fault";
  home->Exec({"alter table T_B_NewNo_away rename to T_B_NewNo"});
  ASSERT_TRUE(WaitUntil([&] { return Pending() == 0; }));
  StopWriter();
  // The failed attempts used up no number: the trade still gets counter 000001.
  EXPECT_EQ(Scalar("select fKey from T_C_TotalRec"), FirstKey());
}

TEST_F(WriterTest, RecordsWaitForTheDatabaseAndArriveInQueueOrder) {
  auto offline = std::make_shared<TADOConnectionPool>(3);  // no parameters: no connection
  for (int seq = 1; seq <= 3; ++seq) QueueTrade(seq, 1);
  StartWriter(offline);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // Three trades with one detail each make six records, all untouched while there is no
  // connection.
  EXPECT_EQ(Pending(), 6);
  QueueTrade(4, 1);  // the checkout goes on taking orders
  // The pool is shared with the running writer, so giving it parameters now is how the database
  // comes back without a restart.
  offline->SetConnParam(SqliteParam());
  ASSERT_TRUE(WaitUntil([&] { return Pending() == 0; }));
  StopWriter();
  // L4 was queued during the outage and still comes last, since new records are appended behind
  // the waiting ones.
  EXPECT_EQ(Scalar("select group_concat(fLocalNo, ',') from (select * from T_C_TotalRec order by "
                   "fCode)"),
            "L1,L2,L3,L4");
}

TEST_F(WriterTest, ArchiveThatRefusesTheRecordNeverDuplicatesTheTrade) {
  QueueTrade(1, 2);
  // Declared outside the block because the writer goes on calling the callback after the block
  // ends, until StopWriter.
  std::atomic<int> commits{0};
  {
    // The archive refuses records as long as this object lives; the end of the block lets the
    // writer finish.
    RefusingArchive full(*this);
    TConsRecThread::TOptions options = FastOptions();
    // The callback runs after the commit and before the archive's refusal sends the writer round
    // again, so its count tells how often the trade was processed.
    options.afterCommit = [&](const QString&) { commits.fetch_add(1); };
    writer = std::make_unique<TConsRecThread>(false, *parms, pool, nullptr, options);
    // The first try and two more, each committed and refused by the archive.
    ASSERT_TRUE(WaitUntil([&] { return commits.load() >= 3; }));
    // Three commits have left one row, because a repeated try finds the trade under the key in its
    // slot. The trade and its two details stay queued until the archive takes them.
    EXPECT_EQ(Scalar("select count(*) from T_C_TotalRec"), "1");
    EXPECT_EQ(Pending(), 3);
  }
  ASSERT_TRUE(WaitUntil([&] { return Pending() == 0; }));
  StopWriter();
  EXPECT_EQ(Scalar("select count(*) from T_C_TotalRec"), "1");
  EXPECT_EQ(Scalar("select count(*) from T_C_DetailRec"), "2");
  // The three queued records are archived once each; the other 10000 did not come from this queue.
  EXPECT_EQ(Archived(), 10003);
}

TEST_F(WriterTest, RecordTheDatabaseRefusesIsSetAsideAndTheQueueGoesOn) {
  // The trigger refuses L2 alone. L1 and L3 can still be stored, which shows that the fault lies
  // with the record and not with the database.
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
  // The details move together with their trade. Left in the queue, they would be lines without a
  // trade in front of L3.
  ASSERT_EQ(bad.Count(), 3) << "the trade and its two details";
  bool ok = false;
  QByteArray rec;
  bad.PeekAt(0, ok, rec);
  EXPECT_EQ(TConsQueueRec::Unpack(rec).LocalNo, "L2");
  bad.PeekAt(2, ok, rec);
  // The last record set aside is the second line of trade 2, byte for byte as it was queued.
  EXPECT_EQ(rec, QueuedDetail(2, 1).Pack());
  // The operator has to learn where the record went, so the log names the file.
  EXPECT_GE(log.Count(QStringLiteral("ConsBad.ocd")), 1);
}

TEST_F(WriterTest, DatabaseThatRefusesEverythingNeverEmptiesTheQueue) {
  // Unlike the trigger for one trade, this one refuses any trade. No record succeeds, so the
  // writer has to blame the database and keep its records.
  home->Exec(
      {"create trigger refuse before insert on T_C_TotalRec "
       "begin select raise(abort, 'read only'); end"});
  for (int seq = 1; seq <= 2; ++seq) QueueTrade(seq, 1);
  StartWriter();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(writer->DeadLettered(), 0);
  // Two trades with one detail each: all four records have outlasted half a second of failed
  // tries.
  EXPECT_EQ(Pending(), 4);
  home->Exec({"drop trigger refuse"});
  ASSERT_TRUE(WaitUntil([&] { return Pending() == 0; }));
  StopWriter();
  EXPECT_EQ(Scalar("select count(*) from T_C_TotalRec"), "2");
  // The bad file is not even created, so its existence on disk is a sign that something was set
  // aside.
  EXPECT_FALSE(QFileInfo::exists(ConsBadFileName()));
}

// A record to place at the head of the queue. It is given as a function, so it is built when the
// test runs and not during static initialisation; the function is called twice and must return the
// same bytes both times.
struct OddCase {
  const char* name;
  QByteArray (*head)();
};
void PrintTo(const OddCase& c, std::ostream* os) { *os << c.name; }
class OddHead : public WriterTest, public testing::WithParamInterface<OddCase> {};

QByteArray ZeroedSlot() { return QByteArray(991, '\0'); }
// Its fktime and time are those of trade 9, which is never queued, so no trade can claim it.
QByteArray OrphanDetail() { return QueuedDetail(9, 0).Pack(); }
QByteArray UnknownType() {
  TConsQueueRec r = QueuedTrade(9, 0);
  r.RecType = 7;
  return r.Pack();
}

TEST_P(OddHead, SlotThatHoldsNoTradeIsSetAsideAtOnce) {
  // The odd record goes in before a good trade, so the test fails if the writer gets stuck on it.
  ASSERT_TRUE(parms->TmpFile()->Append(GetParam().head()));
  QueueTrade(1, 1);
  StartWriter();
  ASSERT_TRUE(WaitUntil([&] { return Pending() == 0; }));
  StopWriter();
  // The count and the local number are joined without a blank: one row, L1, gives 1L1.
  EXPECT_EQ(Scalar("select count(*) || fLocalNo from T_C_TotalRec"), "1L1");
  EXPECT_EQ(Scalar("select count(*) from T_C_DetailRec"), "1");
  ASSERT_TRUE(parms->BadFile());
  TMidData& bad = *parms->BadFile();
  ASSERT_EQ(bad.Count(), 1);
  bool ok = false;
  QByteArray rec;
  bad.Peek(ok, rec);
  // The record is set aside unchanged, so nothing of its content is lost.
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
  // This pause has to stay shorter than the time the writer waits for missing details, otherwise
  // the trade would go in with one line.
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
  // The trade announces three lines and gets one. The wait succeeds only because the writer stops
  // waiting for the other two after a while.
  ASSERT_TRUE(WaitUntil([&] { return Pending() == 0; }));
  StopWriter();
  EXPECT_EQ(Scalar("select count(*) from T_C_TotalRec"), "1");
  EXPECT_EQ(Scalar("select count(*) from T_C_DetailRec"), "1");
}

// A slow database between two appends of the checkout outlasts the wait for
// the details: the trade goes in with the ones there, and those that come
// later join it under its key, also after a restart of the writer.
TEST_F(WriterTest, DetailsThatArriveAfterTheirTradeWasWrittenJoinItByItsKey) {
  QueueRecord(QueuedTrade(1, 3));
  QueueRecord(QueuedDetail(1, 0));
  StartWriter();
  ASSERT_TRUE(WaitUntil([&] { return Pending() == 0; }));
  // Proves that the trade went in with one line before the next is queued; otherwise the test
  // would not cover a late arrival.
  ASSERT_EQ(Scalar("select count(*) from T_C_DetailRec"), "1");
  QueueRecord(QueuedDetail(1, 1));
  ASSERT_TRUE(WaitUntil([&] { return Pending() == 0; }));
  // Nothing of the first run is remembered by the next.
  StopWriter();
  // Queued while no writer runs and ahead of trade 2. The new writer finds the line at the head
  // with its trade long gone from the pending queue, and has to get the key from the archive.
  QueueRecord(QueuedDetail(1, 2));
  QueueTrade(2, 1);
  StartWriter();
  ASSERT_TRUE(WaitUntil([&] { return Pending() == 0; }));
  StopWriter();

  EXPECT_EQ(Scalar("select group_concat(d.fWaresCode, ',') from (select * from T_C_DetailRec "
                   "order by fCode) d join T_C_TotalRec t on t.fKey = d.fKey where t.fLocalNo = "
                   "'L1'"),
            "001,002,003");
  EXPECT_EQ(Scalar("select count(*) from T_C_TotalRec"), "2");
  // Trade 2 has its own line and no more: the late line was not given to the trade behind it.
  EXPECT_EQ(Scalar("select count(*) from T_C_DetailRec d join T_C_TotalRec t on t.fKey = d.fKey "
                   "where t.fLocalNo = 'L2'"),
            "1");
  EXPECT_FALSE(QFileInfo::exists(ConsBadFileName()));
  // Trade 1 with three lines and trade 2 with one make six records.
  EXPECT_EQ(Archived(), 6);
}

TEST_F(WriterTest, DetailOfNoTradeInTheArchiveIsSetAside) {
  QueueTrade(1, 1);
  StartWriter();
  // Trade 1 must be archived first, so that the detail below meets an archive that holds a trade,
  // though not its own.
  ASSERT_TRUE(WaitUntil([&] { return Pending() == 0; }));
  // Another trade's line (its time and card serial are not the last trade's).
  QueueRecord(QueuedDetail(9, 0));
  ASSERT_TRUE(WaitUntil([&] { return Pending() == 0; }));
  StopWriter();
  EXPECT_EQ(Scalar("select count(*) from T_C_DetailRec"), "1");
  ASSERT_TRUE(parms->BadFile());
  EXPECT_EQ(parms->BadFile()->Count(), 1);
}

// Every field of the queued records reaches its own column: distinct values
// everywhere, so that a field written to another column shows.
TEST_F(WriterTest, EveryQueuedFieldReachesItsColumn) {
  TConsQueueRec t;
  t.RecType = kConsRecTrade;
  t.POSCode = QStringLiteral("00001");
  t.MoneySum = Money::FromCents(2101);
  t.MoneyDisCount = Money::FromCents(202);
  t.MoneyPaid = Money::FromCents(3003);
  t.MoneyCons = Money::FromCents(1904);
  t.MoneyBack = Money::FromCents(1105);
  t.PayType = 7;
  t.ConsTime = EncodeDateTime({2024, 1, 2, 3, 4, 5, 6}).value();
  t.OperCode = 6;
  t.CardNo = QStringLiteral("C7");
  t.CardPhysical = QStringLiteral("P8");
  t.fktime = 9;
  t.CardMOld = Money::FromCents(10010);
  t.CardMCons = Money::FromCents(1911);
  t.CardMNew = Money::FromCents(8012);
  // One announced line matches the one queued below, so the writer has nothing to wait for.
  t.DetailCount = Money::FromYuan(1);
  t.Sign = 1;
  t.Upload = 0;
  t.tableno = QStringLiteral("N1");
  t.tablename = QStringLiteral("N2");
  t.UpInfo = QStringLiteral("U13");
  t.LocalNo = QStringLiteral("L14");
  t.ServerNo = QStringLiteral("S15");
  t.WxCode = QStringLiteral("X16");
  TConsQueueRec d;
  d.RecType = kConsRecDetail;
  d.iType = 2;
  d.WaresCode = QStringLiteral("W21");
  d.TagCode = QStringLiteral("T22");
  d.TagClassCode = 23;
  d.Count = *Money::Parse(u"2.5");
  d.UnitPrice = Money::FromCents(2424);
  d.MoneySum = Money::FromCents(2525);
  d.MoneyDisCount = Money::FromCents(2626);
  d.MoneyCons = Money::FromCents(2727);
  d.CardMOld = Money::FromCents(2828);
  d.CardMCons = Money::FromCents(2929);
  d.CardMNew = Money::FromCents(3131);
  // The serial and the time are what tie a line to its trade; with other values the line would not
  // belong to it and would be set aside.
  d.fktime = t.fktime;
  d.ConsTime = t.ConsTime;
  d.Sign = 1;
  QueueRecord(t);
  QueueRecord(d);
  StartWriter();
  ASSERT_TRUE(WaitUntil([&] { return Pending() == 0; }));
  StopWriter();

  // The first field is the comparison of the key, 1 when it matches. In SQL a NULL joined with ||
  // makes the whole string NULL, so this also shows that no listed column is NULL. The empty field
  // is fResKey, and 1899-12-30 is how a zero time is stored.
  EXPECT_EQ(Scalar("select (fKey = '" + FirstKey() +
                   "') || '|' || fPOSCode || '|' || fMoneySum || '|' || fMoneyDisCount || '|' || "
                   "fMoneyPaid || '|' || fMoneyCons || '|' || fMoneyBack || '|' || fPayType || "
                   "'|' || fConsTime || '|' || fOperCode || '|' || fCardNo || '|' || fCardPhysical "
                   "|| '|' || ffktime || '|' || fCardMOld || '|' || fCardMCons || '|' || fCardMNew "
                   "|| '|' || fDetailCount || '|' || fSign || '|' || fUpload || '|' || fUpTime || "
                   "'|' || fResKey || '|' || fBack || '|' || fUpinfo || '|' || fLocalNo || '|' || "
                   "fRecNo || '|' || fWxCode from T_C_TotalRec"),
            "1|00001|21.01|2.02|30.03|19.04|11.05|7|2024-01-02 03:04:05.006|6|C7|P8|9|100.1|19.11|"
            "80.12|1|1|0|1899-12-30 00:00:00.000||0|U13|L14|S15|X16");
  // fpopcode comes last and is -1, because T22 belongs to no known tag.
  EXPECT_EQ(Scalar("select (fKey = '" + FirstKey() +
                   "') || '|' || fType || '|' || fWaresCode || '|' || fTagCode || '|' || "
                   "fTagClassCode || '|' || fCount || '|' || fUnitPrice || '|' || fMoneySum || "
                   "'|' || fMoneyDisCount || '|' || fMoneyCons || '|' || fCardMOld || '|' || "
                   "fCardMCons || '|' || fCardMNew || '|' || ffktime || '|' || fConsTime || '|' "
                   "|| fSign || '|' || fUpload || '|' || fUpTime || '|' || fResKey || '|' || "
                   "fpopcode from T_C_DetailRec"),
            "1|2|W21|T22|23|2.5|24.24|25.25|26.26|27.27|28.28|29.29|31.31|9|"
            "2024-01-02 03:04:05.006|1|0|1899-12-30 00:00:00.000||-1");
}

TEST_F(WriterTest, OnlyCodesTheTagListHoldsAreReleased) {
  home->Exec(
      {"insert into T_B_RfidTag (fUID, fDishID) values ('04A1B2C3', '001'), "
       "('dc5c7986-daef-50c1-e02a-b09b442e', '002'), ('6901234567890', '003')"});
  auto tags = std::make_shared<TTags>(pool);
  // Only this code enters the list in memory, although the table has a row for all three. That
  // separates a release decided by the list from one decided by the table.
  tags->Add({1, 1, QStringLiteral("04A1B2C3"), QStringLiteral("001"), {}, {}, {}});
  QueueRecord(QueuedTrade(1, 3));
  const char* codes[] = {"04A1B2C3", "dc5c7986-daef-50c1-e02a-b09b442e", "6901234567890"};
  for (int n = 0; n < 3; ++n) {
    TConsQueueRec line = QueuedDetail(1, n);
    line.TagCode = QLatin1String(codes[n]);
    QueueRecord(line);
  }
  // Built directly, since this test needs its own tag list in the writer.
  writer = std::make_unique<TConsRecThread>(false, *parms, pool, tags, FastOptions());
  ASSERT_TRUE(WaitUntil([&] { return Pending() == 0; }));
  StopWriter();
  // The tag is free; the food identifier and the bar code were no tags and
  // the procedure never saw them.
  EXPECT_EQ(Scalar("select group_concat(fUID || '=' || fDishID, ',') from (select * from "
                   "T_B_RfidTag order by fUID)"),
            "04A1B2C3=,6901234567890=003,dc5c7986-daef-50c1-e02a-b09b442e=002");
  // The released tag has left the list in memory as well as its dish in the table.
  EXPECT_EQ(tags->Count(), 0);
}

// With six digits the key of a 17-character sPosID would not fit the
// queue: the start-up refuses such a POS number, and the writer never
// stores a key its queue slot would hold cut.
TEST_F(WriterTest, KeyTheQueueCannotHoldWholeIsNeverStored) {
  StopWriter();
  parms.reset();
  pool.reset();
  // The old home has to go before the new one is made. Its destructor sets AppRunClass to null, so
  // assigning over it would create the new home first and then wipe the pointer to the new
  // context. Writer, queues and pool go earlier still, as they work on the home's files.
  home.reset();
  home = std::make_unique<RecordsHome>(QStringLiteral("[SYSTEM]\nsPosID=ABCDEFGHIJKLMNOPQ\n"));
  pool = home->MakePool();
  parms = OpenRecordQueues();
  ASSERT_TRUE(parms);
  DebugCapture log;
  QueueTrade(1, 1);
  StartWriter();
  // Two messages mean that the writer has tried again and refused again. The key would take 8 + 17
  // + 6 = 31 bytes.
  ASSERT_TRUE(WaitUntil([&] { return log.Count(QStringLiteral("超出队列")) >= 2; }));
  StopWriter();
  EXPECT_EQ(Scalar("select count(*) from T_C_TotalRec"), "0");
  EXPECT_EQ(Pending(), 2);
  // Not even a shortened key may reach the slot, since a later run would take it for the trade's
  // own.
  EXPECT_TRUE(TConsQueueRec::Unpack(PendingAt(0)).Key.isEmpty());
}

struct UpTimeCase {
  int payType;
  int upload;
  const char* upTime;
};
void PrintTo(const UpTimeCase& c, std::ostream* os) { *os << c.payType << "_" << c.upload; }
class UpTime : public WriterTest, public testing::WithParamInterface<UpTimeCase> {};

TEST_P(UpTime, PayCodeTradesAreReportedAtTheirTradeTime) {
  // With seq 0 the trade time is exactly 12:00:00, and with 0 lines the writer waits for no
  // details.
  TConsQueueRec trade = QueuedTrade(0, 0);
  trade.PayType = static_cast<uint8_t>(GetParam().payType);
  trade.Upload = static_cast<uint8_t>(GetParam().upload);
  QueueRecord(trade);
  StartWriter();
  ASSERT_TRUE(WaitUntil([&] { return Pending() == 0; }));
  StopWriter();
  EXPECT_EQ(Scalar("select fUpTime from T_C_TotalRec"), QLatin1String(GetParam().upTime));
}

// Pay types 3 and 5 get the trade time as fUpTime. Pay type 1 keeps the zero date whether fUpload
// is 0 or 1, so the upload flag alone does not decide it.
INSTANTIATE_TEST_SUITE_P(Cases, UpTime,
                         testing::Values(UpTimeCase{3, 1, "2024-01-01 12:00:00.000"},
                                         UpTimeCase{5, 1, "2024-01-01 12:00:00.000"},
                                         UpTimeCase{1, 0, "1899-12-30 00:00:00.000"},
                                         // a one-card terminal reports the trade itself
                                         UpTimeCase{1, 1, "1899-12-30 00:00:00.000"}));

TEST_F(WriterTest, NothingIsWrittenWhileTheLocalDatabaseIsMarkedUnusable) {
  // Cleared before the writer starts, so there is no moment in which it could write. The flag is
  // global and has to be true again before the test ends.
  bLocalDBOK.store(false);
  QueueTrade(1, 1);
  StartWriter();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(Pending(), 2);
  bLocalDBOK.store(true);
  ASSERT_TRUE(WaitUntil([&] { return Pending() == 0; }));
}

}  // namespace

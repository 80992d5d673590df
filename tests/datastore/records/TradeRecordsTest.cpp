/*
 * Tests the database side of trade records: TTRecss for trades, TDRecss for their details, and the
 * small helpers around them. Inserting draws a key where the trade has none and writes the
 * columns; selecting fills the container from a clause or a numbered mode; updating changes the
 * table and the item held. Most tests prepare rows with plain SQL through the home, call one
 * method and read the result back with SQL, so that a fault in writing cannot hide behind the same
 * fault in reading.
 */
#include "RecordsFixture.h"

#include "Public/Ciphers.h"
#include "Public/InstallKeys.h"
#include "datastore/SQLConnPool.h"
#include "datastore/TradeRecords.h"
#include "datastore/queue/ConsQueueRec.h"

#include <gtest/gtest.h>

#include <QDate>

namespace {

QString Today() { return QDate::currentDate().toString(QStringLiteral("yyyyMMdd")); }

// A trade ready to insert, without a key. The sum has three decimals and the time has milliseconds
// on purpose, to show what the columns keep of them.
TTRecItem SampleTrade() {
  TTRecItem t;
  t.POSCode = QStringLiteral("00001");
  t.MoneySum = *Money::Parse(u"20.005");
  t.MoneyDisCount = Money::FromCents(200);
  t.MoneyPaid = Money::FromCents(1800);
  t.MoneyCons = Money::FromCents(1800);
  t.PayType = 1;
  t.ConsTime = EncodeDateTime({2024, 1, 1, 12, 0, 0, 250}).value();
  t.OperCode = 1;
  t.CardNo = QStringLiteral("12345678");
  t.fktime = 7;
  t.DetailCount = Money::FromYuan(2);
  t.Sign = 1;
  t.LocalNo = QStringLiteral("L1");
  return t;
}

class TradeRecords : public testing::Test {
 protected:
  // Declared before the pool, which is made from it; members are destroyed in reverse order, so
  // the pool goes first.
  RecordsHome home;
  std::shared_ptr<TADOConnectionPool> pool = home.MakePool();
};

// A counterBefore of 0 stands for a day on which no number was drawn yet, so there is no counter
// row.
struct KeyCase {
  int64_t counterBefore;
  const char* suffix;
};
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.suffix; }
class TradeKey : public TradeRecords, public testing::WithParamInterface<KeyCase> {};

TEST_P(TradeKey, EmptyKeyGetsDateSposIdAndAtLeastSixDigits) {
  if (GetParam().counterBefore > 0) {
    // The counter is kept per day and POS, under REC followed by the date and the sPosID. With 4
    // in the row, the next trade gets 000005.
    home.Exec({QStringLiteral("insert into T_B_NewNo values ('REC%1%2', %3)")
                   .arg(Today(), QStringLiteral("00001"))
                   .arg(GetParam().counterBefore)});
  }
  TTRecss trades(pool);
  TTRecItem t = SampleTrade();
  ASSERT_TRUE(trades.Insert(t));
  const QString key = Today() + QStringLiteral("00001") + QLatin1String(GetParam().suffix);
  EXPECT_EQ(t.Key, key) << "the record keeps the key it was stored under";
  // The row is found by the fCode that Insert stored in the item, which checks that value as well.
  EXPECT_EQ(
      home.Scalar(QStringLiteral("select fKey from T_C_TotalRec where fCode = %1").arg(t.Code)),
      key);
}

// Six digits are a minimum and not a limit: 1234567 is written in full and makes the key one
// character longer.
INSTANTIATE_TEST_SUITE_P(Cases, TradeKey,
                         testing::Values(KeyCase{0, "000001"}, KeyCase{4, "000005"},
                                         KeyCase{1234566, "1234567"}));

TEST_F(TradeRecords, TradeWithAKeyKeepsItAndNoNumberIsDrawn) {
  TTRecss trades(pool);
  TTRecItem t = SampleTrade();
  t.Key = QStringLiteral("OWNKEY");
  ASSERT_TRUE(trades.Insert(t));
  EXPECT_EQ(t.Key, "OWNKEY");
  // The counter table stays empty, so storing a trade that already has its key leaves no gap in
  // the numbers.
  EXPECT_EQ(home.Scalar(QStringLiteral("select count(*) from T_B_NewNo")), "0");
}

TEST_F(TradeRecords, NoRecordNumberMeansNoInsert) {
  home.Exec({QStringLiteral("drop table T_B_NewNo")});
  TTRecss trades(pool);
  TTRecItem t = SampleTrade();
  EXPECT_FALSE(trades.Insert(t));
  // The key stays empty after the failure, so a later try can draw one.
  EXPECT_TRUE(t.Key.isEmpty());
  EXPECT_EQ(home.Scalar(QStringLiteral("select count(*) from T_C_TotalRec")), "0");
}

TEST_F(TradeRecords, ColumnsAreWrittenAsTheTableExpects) {
  TTRecss trades(pool);
  TTRecItem t = SampleTrade();
  ASSERT_TRUE(trades.Insert(t));
  ASSERT_GT(t.Code, 0);
  // The sum 20.005 is stored rounded to cents, as 20.01. The count of 2 has no decimals, and the
  // upload time that was never set is written as the zero date.
  EXPECT_EQ(home.Scalar(QStringLiteral("select fMoneySum || '|' || fDetailCount || '|' || "
                                       "fConsTime || '|' || fUpTime from T_C_TotalRec")),
            "20.01|2|2024-01-01 12:00:00.250|1899-12-30 00:00:00.000");

  TDRecss details(pool);
  TDRecItem d;
  d.Key = t.Key;
  d.WaresCode = QStringLiteral("001");
  d.Count = *Money::Parse(u"0.5");
  d.UnitPrice = Money::FromCents(1250);
  d.MoneySum = *Money::Parse(u"6.25");
  d.ConsTime = t.ConsTime;
  ASSERT_TRUE(details.Insert(d));
  ASSERT_GT(d.Code, 0);
  // The line has no tag code, so its fpopcode is -1.
  EXPECT_EQ(home.Scalar(QStringLiteral("select fCount || '|' || fMoneySum || '|' || fpopcode "
                                       "from T_C_DetailRec")),
            "0.5|6.25|-1");
}

TEST_F(TradeRecords, PopCodeIsTheClassOfTheTagTheCodeEnciphersTo) {
  const QString key = QStringLiteral("00112233445566778899AABBCCDDEEFF");
  TInstallKeys keys;
  keys.Set(kKeyTagCipher, key);
  SetInstallKeys(keys);
  // The tag table holds the enciphered form of a code and not the code itself, so the test
  // computes it the way the lookup has to.
  const QString uid = CalcMac(QStringLiteral("0102030405060708"), key, 8);
  ASSERT_FALSE(uid.isEmpty());
  // The lookup takes two steps: the enciphered code leads to class 4, and class 4 to the pop code
  // 17.
  home.Exec(
      {QStringLiteral("insert into T_B_RfidTagClass values (4, 'plate', 17)"),
       QStringLiteral("insert into T_B_RfidTag (fUID, fClassCode) values ('%1', 4)").arg(uid)});
  TDRecss details(pool);
  EXPECT_EQ(details.GetPopCode(QStringLiteral("0102030405060708")), 17);
  // One digit differs, which enciphers to another value that no row holds.
  EXPECT_EQ(details.GetPopCode(QStringLiteral("0102030405060709")), -1);
  EXPECT_EQ(details.GetPopCode(QStringLiteral("dc5c7986-daef-50c1")), -1) << "not a tag code";
  // The keys are global, so this also restores the state for later tests.
  SetInstallKeys(TInstallKeys());
  EXPECT_EQ(details.GetPopCode(QStringLiteral("0102030405060708")), -1) << "no key";
}

// The row was stored, then the session went before its identity came back:
// the insert counts as done, so nobody stores the trade again.
TEST_F(TradeRecords, RowWhoseIdentityCannotBeReadIsStoredOnceAndKeepsItsCode) {
  // Makes the pool treat the query for the new row's identity as failed, after the insert itself
  // has gone through.
  pool->SetAfterRunHook([](const QString& sql) { return sql.contains(u"last_insert_rowid"); });
  TTRecss trades(pool);
  TTRecItem t = SampleTrade();
  t.Key = QStringLiteral("K-IDENT");
  // A value no insert here would produce, so an overwritten Code would show.
  t.Code = 77;
  EXPECT_TRUE(trades.Insert(t));
  EXPECT_EQ(t.Code, 77);
  TDRecss details(pool);
  TDRecItem d;
  d.Key = t.Key;
  d.Code = 78;
  EXPECT_TRUE(details.Insert(d));
  EXPECT_EQ(d.Code, 78);
  pool->SetAfterRunHook({});
  EXPECT_EQ(home.Scalar(QStringLiteral("select count(*) || ' ' || fKey from T_C_TotalRec")),
            "1 K-IDENT");
  EXPECT_EQ(home.Scalar(QStringLiteral("select count(*) from T_C_DetailRec")), "1");
}

struct PosIdCase {
  const char16_t* posId;
  bool fits;
  const char* why;  // part of the reason given
};
void PrintTo(const PosIdCase& c, std::ostream* os) {
  *os << QString::fromUtf16(c.posId).toStdString();
}
class PosId : public testing::TestWithParam<PosIdCase> {};

// An sPosID fits when its longest key comes back from the queue's key field
// byte for byte.
TEST_P(PosId, FitsWhenItsKeysSurviveTheQueueWhole) {
  const QString posId = QString::fromUtf16(GetParam().posId);
  // Filled in beforehand, to show that a fitting sPosID clears the reason and does not just leave
  // it alone.
  QString why = QStringLiteral("stale");
  EXPECT_EQ(TTRecss::PosIdFits(posId, &why), GetParam().fits);
  if (GetParam().fits) {
    EXPECT_TRUE(why.isEmpty());
    TConsQueueRec r;
    // 999999 is the largest six-digit counter.
    r.Key = TTRecss::MakeKey(QDate(2024, 12, 31), posId, 999999);
    EXPECT_EQ(TConsQueueRec::Unpack(r.Pack()).Key, r.Key);
  } else {
    EXPECT_TRUE(why.contains(QString::fromUtf8(GetParam().why))) << why.toStdString();
  }
}

// The limit counts GBK bytes and not characters. Sixteen letters or eight Chinese characters both
// take 16 bytes and give a key of 8 + 16 + 6 = 30 bytes, which fits. Seventeen letters give 31 and
// nine Chinese characters 32. An empty sPosID, a control character and a character outside GBK are
// refused for reasons of their own.
INSTANTIATE_TEST_SUITE_P(
    Cases, PosId,
    testing::Values(PosIdCase{u"00001", true, ""}, PosIdCase{u"POS 1", true, ""},
                    PosIdCase{u"收银1", true, ""}, PosIdCase{u"ABCDEFGHIJKLMNOP", true, ""},
                    PosIdCase{u"一二三四五六七八", true, ""}, PosIdCase{u"", false, "为空"},
                    PosIdCase{u"ABCDEFGHIJKLMNOPQ", false, "交易号为 31 字节"},
                    PosIdCase{u"一二三四五六七八九", false, "交易号为 32 字节"},
                    PosIdCase{u"POS\t1", false, "控制字符"},
                    PosIdCase{u"POS\U0001F600", false, "GBK"}));

// Every column of the detail table arrives in its field: distinct values
// everywhere, so a column read into the wrong field shows.
TEST_F(TradeRecords, DetailsAreReadBackColumnByColumn) {
  home.Exec(
      {QStringLiteral(
           "insert into T_C_DetailRec (fKey, fType, fWaresCode, fTagCode, fTagClassCode, "
           "fCount, fUnitPrice, fMoneySum, fMoneyDisCount, fMoneyCons, fCardMOld, "
           "fCardMCons, fCardMNew, ffktime, fConsTime, fSign, fUpload, fUpTime, fResKey, "
           "fGuid) values ('K1', 2, 'W1', 'T1', 7, 1.5, 2.01, 3.02, 4.03, 5.04, 6.05, 7.06, "
           "8.07, 9, '2024-01-02 03:04:05.006', 1, 1, '2024-02-03 04:05:06.007', 'R1', 'G1')"),
       QStringLiteral("insert into T_C_DetailRec (fKey, fWaresCode, fUpload, fConsTime) "
                      "values ('K1', 'W2', 0, ''), ('K2', 'W3', 1, '')")});
  TDRecss details(pool);
  ASSERT_TRUE(details.SelectByMode(QStringLiteral("K1"), 0));
  // Two of the three rows have the key K1; the row of K2 must stay out.
  ASSERT_EQ(details.Count(), 2);
  const TDRecItem d = *details.Item(0);
  // The table was empty, so the first row inserted has code 1.
  EXPECT_EQ(d.Code, 1);
  EXPECT_EQ(d.Key, "K1");
  EXPECT_EQ(d.iType, 2);
  EXPECT_EQ(d.WaresCode, "W1");
  EXPECT_EQ(d.TagCode, "T1");
  EXPECT_EQ(d.TagClassCode, 7);
  EXPECT_EQ(d.Count, *Money::Parse(u"1.5"));
  EXPECT_EQ(d.UnitPrice, Money::FromCents(201));
  EXPECT_EQ(d.MoneySum, Money::FromCents(302));
  EXPECT_EQ(d.MoneyDisCount, Money::FromCents(403));
  EXPECT_EQ(d.MoneyCons, Money::FromCents(504));
  EXPECT_EQ(d.CardMOld, Money::FromCents(605));
  EXPECT_EQ(d.CardMCons, Money::FromCents(706));
  EXPECT_EQ(d.CardMNew, Money::FromCents(807));
  EXPECT_EQ(d.fktime, 9);
  EXPECT_EQ(FormatDateTimeMs(d.ConsTime), "2024-01-02 03:04:05.006");
  EXPECT_EQ(d.Sign, 1);
  EXPECT_EQ(d.Upload, 1);
  EXPECT_EQ(FormatDateTimeMs(d.UpTime), "2024-02-03 04:05:06.007");
  EXPECT_EQ(d.ResKey, "R1");
  EXPECT_TRUE(d.Guid.isEmpty()) << "the selection carries no fGuid";
  EXPECT_EQ(details.Item(1)->WaresCode, "W2");
}

// The wares column tells two empty results apart: an empty string is a selection that worked and
// found nothing, a dash one that was refused.
struct DetailModeCase {
  int mode;
  const char* value;
  const char* wares;  // selected, in order; "-" for a refused mode
};
void PrintTo(const DetailModeCase& c, std::ostream* os) { *os << c.mode << "_" << c.value; }
class DetailMode : public TradeRecords, public testing::WithParamInterface<DetailModeCase> {};

TEST_P(DetailMode, SelectsTheRowsOfItsClause) {
  home.Exec(
      {QStringLiteral("insert into T_C_DetailRec (fKey, fWaresCode, fUpload, fConsTime) "
                      "values ('K1', 'W1', 1, ''), ('K2', 'W2', 0, ''), ('K1', 'W3', 0, ''), "
                      "('K3', 'W4', 0, '')")});
  TDRecss details(pool);
  const bool ok = details.SelectByMode(QLatin1String(GetParam().value), GetParam().mode);
  if (QLatin1String(GetParam().wares) == u"-") {
    EXPECT_FALSE(ok);
    return;
  }
  ASSERT_TRUE(ok);
  QStringList wares;
  for (const TDRecItem& d : details.Items()) wares << d.WaresCode;
  EXPECT_EQ(wares.join(u','), QLatin1String(GetParam().wares));
}

// Mode 0 selects by key. Mode 1 selects by fUpload and takes a single row: three rows have fUpload
// 0, yet only W2, the first of them, is returned. A value that is no number matches nothing but is
// no error.
INSTANTIATE_TEST_SUITE_P(Cases, DetailMode,
                         testing::Values(DetailModeCase{0, "K1", "W1,W3"},
                                         DetailModeCase{0, "K9", ""}, DetailModeCase{1, "0", "W2"},
                                         DetailModeCase{1, "1", "W1"}, DetailModeCase{1, "x", ""},
                                         DetailModeCase{2, "K1", "-"}));

TEST_F(TradeRecords, DetailSelectTakesItsClauseAndTopCountAndEmptiesOnFailure) {
  home.Exec(
      {QStringLiteral("insert into T_C_DetailRec (fKey, fWaresCode, fConsTime) values "
                      "('K1', 'W1', ''), ('K1', 'W2', ''), ('K1', 'W3', '')")});
  TDRecss details(pool);
  // Three rows match, and the count of 2 keeps the first two in the order of the clause: W3, then
  // W2.
  ASSERT_TRUE(details.Select(QStringLiteral("where fKey = ? order by fCode desc"), true, 2,
                             {QStringLiteral("K1")}));
  ASSERT_EQ(details.Count(), 2);
  EXPECT_EQ(details.Item(0)->WaresCode, "W3");
  EXPECT_EQ(details.Item(1)->WaresCode, "W2");
  // The container still holds two items here. They must go, or a caller who ignores the result
  // would take old rows for new ones.
  EXPECT_FALSE(details.Select(QStringLiteral("where no_such_column = 1"), false, 0));
  EXPECT_EQ(details.Count(), 0);
}

QString TradeRow(const char* key, int payType, int sign, int upload, const char* localNo,
                 const char* recNo, const QString& consTime, const char* upinfo = "",
                 const char* pos = "00001") {
  // Each single arg() fills the lowest marker left, so the calls follow the column order, with the
  // time before sign and upload, and not the order of the parameters.
  return QStringLiteral(
             "insert into T_C_TotalRec (fKey, fPOSCode, fPayType, fConsTime, fSign, fUpload, "
             "fLocalNo, fRecNo, fUpinfo) values ('%1', '%2', %3, '%4', %5, %6, '%7', '%8', '%9')")
      .arg(QLatin1String(key), QLatin1String(pos))
      .arg(payType)
      .arg(consTime)
      .arg(sign)
      .arg(upload)
      .arg(QLatin1String(localNo), QLatin1String(recNo), QLatin1String(upinfo));
}

// Counted back from today, because the selections look at the last days and fixed dates would drop
// out of them.
QString DaysAgo(int days, const char* time = "12:00:00.000") {
  return QDate::currentDate().addDays(-days).toString(QStringLiteral("yyyy-MM-dd ")) +
         QLatin1String(time);
}

struct ModeCase {
  const char* name;
  int payMethod;
  int mode;
  const char* value;
  const char* keys;  // selected, sorted; "-" for a refused mode
};
void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }

class SelectMode : public testing::TestWithParam<ModeCase> {};

TEST_P(SelectMode, ClausesSelectTheirRowsOfThisTerminal) {
  RecordsHome home(
      QStringLiteral("[SYSTEM]\nsPosID=00001\niPayMethod=%1\n").arg(GetParam().payMethod));
  // Each row differs from a selected one in something a clause has to check: the terminal, the pay
  // type, the kind of number, the upload state or the age. The fCode values follow the order here,
  // so k4 has code 4. The window is today and the five days before: k2, at midnight five days ago,
  // is just inside, and k3, one second before that, is out.
  home.Exec({
      TradeRow("k1", 1, 1, 0, "L1", "", DaysAgo(0)),
      TradeRow("k2", 3, 1, 0, "L2", "", DaysAgo(5, "00:00:00.000")),
      TradeRow("k3", 3, 1, 0, "L3", "", DaysAgo(6, "23:59:59.000")),  // before the six days
      TradeRow("k4", 7, 1, 0, "", "R4", DaysAgo(1)),
      TradeRow("k5", 4, 1, 0, "", "R5", DaysAgo(1)),
      TradeRow("k6", 1, 1, 0, "L6", "", DaysAgo(1), "info"),
      TradeRow("k7", 6, 1, 0, "L7", "", DaysAgo(1), "info"),
      TradeRow("k8", 1, 1, 0, "L8", "", DaysAgo(1), "info", "00002"),  // another terminal
      TradeRow("k9", 1, 0, 1, "L9", "", DaysAgo(1)),
  });
  TTRecss trades(home.MakePool());
  // The limit of 20 is above the nine rows, so a missing key is always due to the clause.
  const bool ok = trades.SelectByMode(QLatin1String(GetParam().value), GetParam().mode, 20);
  if (QLatin1String(GetParam().keys) == u"-") {
    EXPECT_FALSE(ok);
    return;
  }
  ASSERT_TRUE(ok);
  QStringList keys;
  for (const TTRecItem& t : trades.Items()) keys << t.Key;
  // Sorted because the order of the rows is not what is tested here.
  keys.sort();
  EXPECT_EQ(keys.join(u','), QLatin1String(GetParam().keys));
}

// Mode 3 depends on iPayMethod: 0 finds pay code trades by their local number, 1 by the number in
// fRecNo, and 2 is refused. The key k8 exists but belongs to POS 00002, so even a search by key
// returns nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, SelectMode,
    testing::Values(ModeCase{"by_key", 0, 0, "k6", "k6"},
                    ModeCase{"key_of_another_terminal", 0, 0, "k8", ""},
                    ModeCase{"card_trades_not_uploaded", 0, 1, "0", "k1,k6"},
                    ModeCase{"by_code", 0, 2, "4", "k4"},
                    ModeCase{"pay_codes_with_local_numbers", 0, 3, "0", "k2"},
                    ModeCase{"pay_codes_with_service_numbers", 1, 3, "0", "k4,k5"},
                    ModeCase{"unknown_pay_method", 2, 3, "0", "-"},
                    ModeCase{"card_trades_with_local_numbers", 0, 4, "0", "k1,k6"},
                    ModeCase{"with_upload_info", 0, 5, "0", "k6"},
                    ModeCase{"unknown_mode", 0, 6, "0", "-"}),
    [](const testing::TestParamInfo<ModeCase>& info) { return std::string(info.param.name); });

TEST_F(TradeRecords, FailedSelectionEmptiesTheContainer) {
  home.Exec({TradeRow("k1", 1, 1, 0, "L1", "", DaysAgo(0))});
  TTRecss trades(pool);
  ASSERT_TRUE(trades.SelectByMode(QStringLiteral("k1"), 0, 0));
  ASSERT_EQ(trades.Count(), 1);
  EXPECT_FALSE(trades.Select(QStringLiteral("where no_such_column = 1"), false, 0));
  EXPECT_EQ(trades.Count(), 0);
}

TEST_F(TradeRecords, UpdateStateWritesTheRowAndTheItemOfTheSameKey) {
  home.Exec({TradeRow("k1", 3, 1, 0, "L1", "", DaysAgo(0)),
             TradeRow("k2", 3, 1, 0, "L2", "", DaysAgo(0))});
  TTRecss trades(pool);
  ASSERT_TRUE(trades.SelectByMode(QStringLiteral("k1"), 0, 0));
  // A copy: changing it does not touch the container, so the new ServerNo seen there later must
  // come from UpdateState.
  TTRecItem held = *trades.FindByKey(QStringLiteral("k1"));
  held.Upload = 1;
  held.UpTime = EncodeDateTime({2024, 1, 2, 8, 0, 0, 0}).value();
  held.ServerNo = QStringLiteral("S1");
  held.Back = 2;
  ASSERT_TRUE(trades.UpdateState(held));
  EXPECT_EQ(trades.FindByKey(QStringLiteral("k1"))->ServerNo, "S1");

  // Not in the container: the table only.
  TTRecss other(pool);
  TTRecItem k2;
  k2.Code = 2;
  k2.Key = QStringLiteral("k2");
  k2.Upload = 1;
  k2.UpInfo = QStringLiteral("done");
  ASSERT_TRUE(trades.UpdateState(k2));
  // An update must not add the trade to the container.
  EXPECT_FALSE(trades.FindByKey(QStringLiteral("k2")));

  // One group per row, in the order upload, number, back, info, time. For k2 the fields that were
  // never set are written as well: an empty number, 0 and the zero date.
  EXPECT_EQ(home.Scalar(QStringLiteral("select group_concat(fUpload || '/' || fRecNo || '/' || "
                                       "fBack || '/' || fUpinfo || '/' || fUpTime, ';') from "
                                       "(select * from T_C_TotalRec order by fCode)")),
            "1/S1/2//2024-01-02 08:00:00.000;1//0/done/1899-12-30 00:00:00.000");
}

TEST_F(TradeRecords, ServerTimeIsTheDatabaseClock) {
  TServerInfo server(pool);
  TDateTime t = 0;
  ASSERT_TRUE(server.GetServerTime(t));
  // Times are counted in days, so 5.0 / 86400 allows five seconds between the two clocks.
  EXPECT_NEAR(t, NowDateTime(), 5.0 / 86400);
  TServerInfo offline(nullptr);
  EXPECT_FALSE(offline.GetServerTime(t));
}

struct CutCase {
  const char* in;
  const char* out;
};
void PrintTo(const CutCase& c, std::ostream* os) { *os << c.in; }
class CardCut : public testing::TestWithParam<CutCase> {};

TEST_P(CardCut, PartBeforeTheFirstBlankAtMostTwentyCharacters) {
  EXPECT_EQ(CutCardNo(QLatin1String(GetParam().in)), QLatin1String(GetParam().out));
}

// The limit of twenty applies only when there is a blank: 22 digits before the blank are cut to
// 20, while 25 digits without one stay whole. A leading blank leaves nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, CardCut,
    testing::Values(CutCase{"12345678 ABC", "12345678"},
                    CutCase{"1234567890123456789012 45", "12345678901234567890"},
                    CutCase{"1234567890123456789012345", "1234567890123456789012345"},
                    CutCase{" 123", ""}));

}  // namespace

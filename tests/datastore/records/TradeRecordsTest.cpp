#include "RecordsFixture.h"

#include "Public/Ciphers.h"
#include "Public/InstallKeys.h"
#include "datastore/SQLConnPool.h"
#include "datastore/TradeRecords.h"

#include <gtest/gtest.h>

#include <QDate>

namespace {

QString Today() { return QDate::currentDate().toString(QStringLiteral("yyyyMMdd")); }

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
  RecordsHome home;
  std::shared_ptr<TADOConnectionPool> pool = home.MakePool();
};

struct KeyCase {
  int64_t counterBefore;
  const char* suffix;
};
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.suffix; }
class TradeKey : public TradeRecords, public testing::WithParamInterface<KeyCase> {};

TEST_P(TradeKey, EmptyKeyGetsDateSposIdAndAtLeastSixDigits) {
  if (GetParam().counterBefore > 0) {
    home.Exec({QStringLiteral("insert into T_B_NewNo values ('REC%1%2', %3)")
                   .arg(Today(), QStringLiteral("00001"))
                   .arg(GetParam().counterBefore)});
  }
  TTRecss trades(pool);
  TTRecItem t = SampleTrade();
  ASSERT_TRUE(trades.Insert(t));
  const QString key = Today() + QStringLiteral("00001") + QLatin1String(GetParam().suffix);
  EXPECT_EQ(t.Key, key) << "the record keeps the key it was stored under";
  EXPECT_EQ(
      home.Scalar(QStringLiteral("select fKey from T_C_TotalRec where fCode = %1").arg(t.Code)),
      key);
}

INSTANTIATE_TEST_SUITE_P(Cases, TradeKey,
                         testing::Values(KeyCase{0, "000001"}, KeyCase{4, "000005"},
                                         KeyCase{1234566, "1234567"}));

TEST_F(TradeRecords, TradeWithAKeyKeepsItAndNoNumberIsDrawn) {
  TTRecss trades(pool);
  TTRecItem t = SampleTrade();
  t.Key = QStringLiteral("OWNKEY");
  ASSERT_TRUE(trades.Insert(t));
  EXPECT_EQ(t.Key, "OWNKEY");
  EXPECT_EQ(home.Scalar(QStringLiteral("select count(*) from T_B_NewNo")), "0");
}

TEST_F(TradeRecords, NoRecordNumberMeansNoInsert) {
  home.Exec({QStringLiteral("drop table T_B_NewNo")});
  TTRecss trades(pool);
  TTRecItem t = SampleTrade();
  EXPECT_FALSE(trades.Insert(t));
  EXPECT_TRUE(t.Key.isEmpty());
  EXPECT_EQ(home.Scalar(QStringLiteral("select count(*) from T_C_TotalRec")), "0");
}

TEST_F(TradeRecords, ColumnsAreWrittenAsTheTableExpects) {
  TTRecss trades(pool);
  TTRecItem t = SampleTrade();
  ASSERT_TRUE(trades.Insert(t));
  ASSERT_GT(t.Code, 0);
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
  EXPECT_EQ(home.Scalar(QStringLiteral("select fCount || '|' || fMoneySum || '|' || fpopcode "
                                       "from T_C_DetailRec")),
            "0.5|6.25|-1");
}

TEST_F(TradeRecords, PopCodeIsTheClassOfTheTagTheCodeEnciphersTo) {
  const QString key = QStringLiteral("00112233445566778899AABBCCDDEEFF");
  TInstallKeys keys;
  keys.Set(kKeyTagCipher, key);
  SetInstallKeys(keys);
  const QString uid = CalcMac(QStringLiteral("0102030405060708"), key, 8);
  ASSERT_FALSE(uid.isEmpty());
  home.Exec(
      {QStringLiteral("insert into T_B_RfidTagClass values (4, 'plate', 17)"),
       QStringLiteral("insert into T_B_RfidTag (fUID, fClassCode) values ('%1', 4)").arg(uid)});
  TDRecss details(pool);
  EXPECT_EQ(details.GetPopCode(QStringLiteral("0102030405060708")), 17);
  EXPECT_EQ(details.GetPopCode(QStringLiteral("0102030405060709")), -1);
  EXPECT_EQ(details.GetPopCode(QStringLiteral("dc5c7986-daef-50c1")), -1) << "not a tag code";
  SetInstallKeys(TInstallKeys());
  EXPECT_EQ(details.GetPopCode(QStringLiteral("0102030405060708")), -1) << "no key";
}

QString TradeRow(const char* key, int payType, int sign, int upload, const char* localNo,
                 const char* recNo, const QString& consTime, const char* upinfo = "",
                 const char* pos = "00001") {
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
  const bool ok = trades.SelectByMode(QLatin1String(GetParam().value), GetParam().mode, 20);
  if (QLatin1String(GetParam().keys) == u"-") {
    EXPECT_FALSE(ok);
    return;
  }
  ASSERT_TRUE(ok);
  QStringList keys;
  for (const TTRecItem& t : trades.Items()) keys << t.Key;
  keys.sort();
  EXPECT_EQ(keys.join(u','), QLatin1String(GetParam().keys));
}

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
  EXPECT_FALSE(trades.FindByKey(QStringLiteral("k2")));

  EXPECT_EQ(home.Scalar(QStringLiteral("select group_concat(fUpload || '/' || fRecNo || '/' || "
                                       "fBack || '/' || fUpinfo || '/' || fUpTime, ';') from "
                                       "(select * from T_C_TotalRec order by fCode)")),
            "1/S1/2//2024-01-02 08:00:00.000;1//0/done/1899-12-30 00:00:00.000");
}

TEST_F(TradeRecords, ServerTimeIsTheDatabaseClock) {
  TServerInfo server(pool);
  TDateTime t = 0;
  ASSERT_TRUE(server.GetServerTime(t));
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

INSTANTIATE_TEST_SUITE_P(
    Cases, CardCut,
    testing::Values(CutCase{"12345678 ABC", "12345678"},
                    CutCase{"1234567890123456789012 45", "12345678901234567890"},
                    CutCase{"1234567890123456789012345", "1234567890123456789012345"},
                    CutCase{" 123", ""}));

}  // namespace

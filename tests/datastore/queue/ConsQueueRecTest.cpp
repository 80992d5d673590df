/*
 * Pins the 991-byte layout of a queue record. Records with known field values are packed and
 * compared byte by byte with stored fixtures, and the fixtures are unpacked and compared with the
 * same records. Further cases cover text cut to its field, a length byte that is too large, and
 * which unpacked bytes count as a plausible record.
 */
#include "datastore/queue/ConsQueueRec.h"
#include "datastore/queue/QueueTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

QString Hex(const QByteArray& b) { return QString::fromLatin1(b.toHex(' ')); }

TEST(ConsQueueRec, TradePacksToTheFixtureBytes) {
  const QByteArray expected = FixtureRecord(QStringLiteral("trade_record.hex"));
  const QByteArray packed = FixtureTrade().Pack();
  // Stops here on a wrong size, before the loop would index past the end.
  ASSERT_EQ(packed.size(), 991);
  // Field by field first, so that a failure names the offset.
  for (int at = 0; at < 991; ++at) {
    ASSERT_EQ(packed[at], expected[at]) << "offset " << at;
  }
  // The money and the trade time as stored bytes.
  EXPECT_EQ(Hex(packed.mid(49, 8)), QStringLiteral("08 e2 01 00 00 00 00 00"));
  // Both groups are little-endian: 0x1E208 is 123400, or 12.34 in ten-thousandths, and the double
  // is 45292.5, noon on 2024-01-01 as a day count.
  EXPECT_EQ(Hex(packed.mid(90, 8)), QStringLiteral("00 00 00 00 90 1d e6 40"));
}

TEST(ConsQueueRec, DetailPacksToTheFixtureBytes) {
  EXPECT_EQ(Hex(FixtureDetail().Pack()), Hex(FixtureRecord(QStringLiteral("detail_record.hex"))));
}

TEST(ConsQueueRec, FixtureBytesUnpackToTheirFields) {
  // Pack cuts the table name, so the record read back differs from FixtureTrade in this field. One
  // byte plus 24 double-byte characters make 49; another character would need 51.
  TConsQueueRec trade = FixtureTrade();
  trade.tablename = QStringLiteral("1") + QString(24, QChar(0x7EA2));  // cut at 49 of 50 bytes
  EXPECT_EQ(TConsQueueRec::Unpack(FixtureRecord(QStringLiteral("trade_record.hex"))), trade);
  EXPECT_EQ(TConsQueueRec::Unpack(FixtureRecord(QStringLiteral("detail_record.hex"))),
            FixtureDetail());
}

// Every field with a value of its own, against bytes laid out from the
// layout table by a script of the tests: a field written to another place,
// or one not written at all, shows.
TConsQueueRec FullTrade() {
  // The amounts agree with each other: 123456 - 15000 = 108456 and 200000 - 108456 = 91544. fktime
  // holds the largest signed 32-bit value and TagClassCode 65537, which needs a third byte, so a
  // field written too narrow shows.
  TConsQueueRec r;
  r.RecType = 0;
  r.Key = QStringLiteral("2024010200042000123");
  r.POSCode = QStringLiteral("收银1");
  r.MoneySum = Money::FromRaw(123456);
  r.MoneyDisCount = Money::FromRaw(-15000);
  r.MoneyPaid = Money::FromRaw(200000);
  r.MoneyCons = Money::FromRaw(108456);
  r.MoneyBack = Money::FromRaw(91544);
  r.PayType = 4;
  r.ConsTime = 45293.5123456789;
  r.OperCode = -7;
  r.CardNo = QStringLiteral("8800123456789012 X");
  r.CardPhysical = QStringLiteral("A1B2C3D4");
  r.fktime = 2147483647;
  r.CardMOld = Money::FromRaw(5000000);
  r.CardMCons = Money::FromRaw(108500);
  r.CardMNew = Money::FromRaw(4891500);
  r.DetailCount = Money::FromRaw(30000);
  r.iType = 3;
  r.WaresCode = QStringLiteral("W-1001");
  r.TagCode = QStringLiteral("E2801160600002");
  r.TagClassCode = 65537;
  r.Count = Money::FromRaw(25000);
  r.UnitPrice = Money::FromRaw(43382);
  r.Sign = 1;
  r.tableno = QStringLiteral("T12");
  r.tablename = QStringLiteral("大厅");
  r.Upload = 6;
  r.UpInfo = QStringLiteral("上传信息 ok");
  r.LocalNo = QStringLiteral("L20240102-0001");
  r.ServerNo = QStringLiteral("SRV-9876543210");
  r.WxCode = QStringLiteral("wx-2834-码");
  return r;
}

// The money amounts all differ and the last texts are single distinct letters, so a swap among
// them would show. Negative fktime and TagClassCode check that the sign survives.
TConsQueueRec FullDetail() {
  TConsQueueRec r;
  r.RecType = 1;
  r.Key = QStringLiteral("2024010200042000124");
  r.POSCode = QStringLiteral("POS 2");
  r.MoneySum = Money::FromRaw(7777);
  r.MoneyDisCount = Money::FromRaw(1);
  r.MoneyPaid = Money::FromRaw(2);
  r.MoneyCons = Money::FromRaw(7776);
  r.MoneyBack = Money::FromRaw(3);
  r.PayType = 98;
  r.ConsTime = 45000.25;
  r.OperCode = 4;
  r.CardNo = QStringLiteral("CN");
  r.CardPhysical = QStringLiteral("CP");
  r.fktime = -5;
  r.CardMOld = Money::FromRaw(11);
  r.CardMCons = Money::FromRaw(12);
  r.CardMNew = Money::FromRaw(13);
  r.DetailCount = Money::FromRaw(14);
  r.iType = 2;
  r.WaresCode = QStringLiteral("红烧肉");
  r.TagCode = QStringLiteral("04A1B2C3");
  r.TagClassCode = -1;
  r.Count = Money::FromRaw(5000);
  r.UnitPrice = Money::FromRaw(155554);
  r.Sign = 2;
  r.tableno = QStringLiteral("t");
  r.tablename = QStringLiteral("n");
  r.Upload = 5;
  r.UpInfo = QStringLiteral("i");
  r.LocalNo = QStringLiteral("l");
  r.ServerNo = QStringLiteral("s");
  r.WxCode = QStringLiteral("w");
  return r;
}

struct FullCase {
  const char* fixture;
  // A function, called when the test runs, so no record is built while the cases are registered.
  TConsQueueRec (*record)();
};
void PrintTo(const FullCase& c, std::ostream* os) { *os << c.fixture; }
class FullRecord : public testing::TestWithParam<FullCase> {};

// Both directions are checked against the fixture and not just against each other: a mistake made
// alike in Pack and Unpack would cancel out in a round trip.
TEST_P(FullRecord, EveryFieldPacksToItsPlaceAndUnpacksFromIt) {
  const QByteArray expected = FixtureRecord(QString::fromLatin1(GetParam().fixture));
  const QByteArray packed = GetParam().record().Pack();
  ASSERT_EQ(packed.size(), 991);
  for (int at = 0; at < 991; ++at) {
    ASSERT_EQ(packed[at], expected[at]) << "offset " << at;
  }
  EXPECT_EQ(TConsQueueRec::Unpack(expected), GetParam().record());
}

INSTANTIATE_TEST_SUITE_P(Cases, FullRecord,
                         testing::Values(FullCase{"full_trade.hex", FullTrade},
                                         FullCase{"full_detail.hex", FullDetail}));

struct CutCase {
  const char* name;
  QString text;
  int expectedLength;  // the length byte
  QString expectedText;
};

void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }

class KeyCut : public testing::TestWithParam<CutCase> {};

// Byte 1 is the key's length, and its text may fill bytes 2 to 31. Byte 32 is 0 since POSCode is
// empty; a cut that ran too long would overwrite it.
TEST_P(KeyCut, TextIsCutToItsFieldAtACharacterBoundary) {
  TConsQueueRec r;
  r.Key = GetParam().text;
  const QByteArray packed = r.Pack();
  EXPECT_EQ(static_cast<uint8_t>(packed[1]), GetParam().expectedLength);
  // The field ends at 31; POSCode's length byte follows untouched.
  EXPECT_EQ(packed[32], '\0');
  EXPECT_EQ(TConsQueueRec::Unpack(packed).Key, GetParam().expectedText);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KeyCut,
    testing::Values(
        CutCase{"forty_ascii", QString(40, QLatin1Char('k')), 30, QString(30, QLatin1Char('k'))},
        CutCase{"exactly_thirty", QString(30, QLatin1Char('k')), 30, QString(30, QLatin1Char('k'))},
        // 1 + 15 double-byte characters is 31 bytes: the last one goes whole.
        CutCase{"double_byte_at_the_edge", QStringLiteral("1") + QString(15, QChar(0x7EA2)), 29,
                QStringLiteral("1") + QString(14, QChar(0x7EA2))},
        CutCase{"empty", QString(), 0, QString()}),
    [](const testing::TestParamInfo<CutCase>& info) { return std::string(info.param.name); });

TEST(ConsQueueRec, LengthByteBeyondTheFieldReadsAsTheFieldSize) {
  QByteArray bytes = FixtureRecord(QStringLiteral("detail_record.hex"));
  // Byte 201 is the length and 202 to 221 the text. A length of 255 must be held to 20, or the
  // text would run on into TagCode.
  bytes[201] = static_cast<char>(0xFF);  // WaresCode, 20 bytes of room
  bytes.replace(202, 20, QByteArray(20, 'w'));
  EXPECT_EQ(TConsQueueRec::Unpack(bytes).WaresCode, QString(20, QLatin1Char('w')));
  // The next field is read from its own offset all the same.
  EXPECT_EQ(TConsQueueRec::Unpack(bytes).TagCode, QStringLiteral("001"));
}

struct PlausibleCase {
  const char* name;
  QByteArray (*bytes)();  // made when the test runs: fixtures are not found before
  bool plausible;
};

void PrintTo(const PlausibleCase& c, std::ostream* os) { *os << c.name; }

class Plausible : public testing::TestWithParam<PlausibleCase> {};

TEST_P(Plausible, OnlyRealRecordsPass) {
  EXPECT_EQ(IsPlausibleQueueRecord(TConsQueueRec::Unpack(GetParam().bytes())),
            GetParam().plausible);
}

// Packs a good trade with just the time changed, so the time alone decides the outcome.
QByteArray WithTime(double t) {
  TConsQueueRec r = FixtureTrade();
  r.ConsTime = t;
  return r.Pack();
}

QByteArray Trade() { return FixtureRecord(QStringLiteral("trade_record.hex")); }
QByteArray Detail() { return FixtureRecord(QStringLiteral("detail_record.hex")); }
// Type 0 is a trade, so a blank slot can't be told by its type; its time of 0 rules it out.
QByteArray Zeroed() { return QByteArray(991, '\0'); }
// 0 is a trade and 1 a detail; 2 is the first value past them.
QByteArray Type2() {
  QByteArray b = Trade();
  b[0] = 2;
  return b;
}
QByteArray NoTime() { return WithTime(0); }
// NaN compares false with every limit, so a check that only rejects times below or above the range
// would let it through.
QByteArray NanTime() { return WithTime(std::numeric_limits<double>::quiet_NaN()); }
// Day 2958465 is the last of the year 9999, and 3000000 lies beyond it.
QByteArray FarTime() { return WithTime(3e6); }

INSTANTIATE_TEST_SUITE_P(Cases, Plausible,
                         testing::Values(PlausibleCase{"trade", Trade, true},
                                         PlausibleCase{"detail", Detail, true},
                                         PlausibleCase{"zeroed_slot", Zeroed, false},
                                         PlausibleCase{"record_type_2", Type2, false},
                                         PlausibleCase{"no_trade_time", NoTime, false},
                                         PlausibleCase{"time_not_a_number", NanTime, false},
                                         PlausibleCase{"time_past_year_9999", FarTime, false}),
                         [](const testing::TestParamInfo<PlausibleCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace

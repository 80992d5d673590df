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
  ASSERT_EQ(packed.size(), 991);
  // Field by field first, so that a failure names the offset.
  for (int at = 0; at < 991; ++at) {
    ASSERT_EQ(packed[at], expected[at]) << "offset " << at;
  }
  // The money and the trade time as stored bytes.
  EXPECT_EQ(Hex(packed.mid(49, 8)), QStringLiteral("08 e2 01 00 00 00 00 00"));
  EXPECT_EQ(Hex(packed.mid(90, 8)), QStringLiteral("00 00 00 00 90 1d e6 40"));
}

TEST(ConsQueueRec, DetailPacksToTheFixtureBytes) {
  EXPECT_EQ(Hex(FixtureDetail().Pack()), Hex(FixtureRecord(QStringLiteral("detail_record.hex"))));
}

TEST(ConsQueueRec, FixtureBytesUnpackToTheirFields) {
  TConsQueueRec trade = FixtureTrade();
  trade.tablename = QStringLiteral("1") + QString(24, QChar(0x7EA2));  // cut at 49 of 50 bytes
  EXPECT_EQ(TConsQueueRec::Unpack(FixtureRecord(QStringLiteral("trade_record.hex"))), trade);
  EXPECT_EQ(TConsQueueRec::Unpack(FixtureRecord(QStringLiteral("detail_record.hex"))),
            FixtureDetail());
}

struct CutCase {
  const char* name;
  QString text;
  int expectedLength;  // the length byte
  QString expectedText;
};

void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }

class KeyCut : public testing::TestWithParam<CutCase> {};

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

QByteArray WithTime(double t) {
  TConsQueueRec r = FixtureTrade();
  r.ConsTime = t;
  return r.Pack();
}

QByteArray Trade() { return FixtureRecord(QStringLiteral("trade_record.hex")); }
QByteArray Detail() { return FixtureRecord(QStringLiteral("detail_record.hex")); }
QByteArray Zeroed() { return QByteArray(991, '\0'); }
QByteArray Type2() {
  QByteArray b = Trade();
  b[0] = 2;
  return b;
}
QByteArray NoTime() { return WithTime(0); }
QByteArray NanTime() { return WithTime(std::numeric_limits<double>::quiet_NaN()); }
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

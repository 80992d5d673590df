// The card record the library fills is outside input: texts end at their
// NUL or their buffer, figures no card can hold are refused.
#include "payment/reader/CardRecord.h"

#include "shell/support/QtPrinters.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

using payment::DecodeCardRecord;
using payment::TCardRecord;

namespace {

// The record each case starts from: all zeros apart from the card number. It passes every check as
// it stands, as the "Empty" case shows, so a refusal comes from what the case itself changes.
TCustomerCard Plain() {
  TCustomerCard raw;
  std::memset(&raw, 0, sizeof raw);
  std::memcpy(raw.CardNo, "10001", 5);
  return raw;
}

TEST(CardRecord, TextsEndAtTheirNulOrTheirBuffer) {
  TCustomerCard raw = Plain();
  // Fills the whole 32-byte buffer, so only the buffer's size can end the text. A decoder that
  // looked for a NUL would run on into the next field.
  std::memset(raw.CardNo, '7', sizeof raw.CardNo);  // no NUL at all
  const QByteArray name = HexBytes("d5c5 c8fd 00 41 42");  // "张三", then bytes after the NUL
  std::memcpy(raw.Name, name.constData(), static_cast<size_t>(name.size()));
  std::memset(raw.Text2, 'x', sizeof raw.Text2);  // the next buffer is not part of either
  TCardRecord record;
  QString why;
  ASSERT_TRUE(DecodeCardRecord(raw, record, why)) << why.toStdString();
  EXPECT_EQ(record.CardNo, QString(32, u'7'));
  EXPECT_EQ(record.Name, QStringLiteral("张三"));
}

TEST(CardRecord, AHalfCharacterAtTheEndOfABufferIsNoCrash) {
  TCustomerCard raw = Plain();
  // 0xd5 is the first byte of a two-byte character, as in d5c5 above. Only success and some text
  // are required here; which characters come out is left open.
  std::memset(raw.Name, 0xd5, sizeof raw.Name);
  TCardRecord record;
  QString why;
  ASSERT_TRUE(DecodeCardRecord(raw, record, why));
  EXPECT_FALSE(record.Name.isEmpty());
}

struct FigureCase {
  const char* name;
  // Applied to a fresh Plain() record, so a case names just the fields it changes.
  std::function<void(TCustomerCard&)> set;
  bool plausible;
  // The exact refusal text, or empty where the record is accepted.
  const char* why;
};

class CardRecordFigures : public testing::TestWithParam<FigureCase> {};

TEST_P(CardRecordFigures, Plausible) {
  TCustomerCard raw = Plain();
  GetParam().set(raw);
  TCardRecord record;
  QString why;
  EXPECT_EQ(DecodeCardRecord(raw, record, why), GetParam().plausible);
  // Compared for accepted records too, so a successful decode has to leave the reason empty.
  EXPECT_EQ(why, QString::fromUtf8(GetParam().why));
  if (GetParam().plausible) {
    EXPECT_EQ(record.Balance, raw.Balance);
    EXPECT_EQ(record.State, raw.State);
  }
}

// The cases sit on both sides of each limit: month 12 and day 31 pass while 13 and 32 are refused,
// and INT32_MAX passes as a balance or use counter while a negative figure is refused. States 0
// and 51 are known, state 1 is not. Each refusal names the field and the value found.
INSTANTIATE_TEST_SUITE_P(
    Cases, CardRecordFigures,
    testing::Values(
        FigureCase{"Empty", [](TCustomerCard&) {}, true, ""},
        FigureCase{"Full", [](TCustomerCard& r) {
                     r.Balance = INT32_MAX;
                     r.Times = INT32_MAX;
                     r.LastMonth = 12;
                     r.LastDay = 31;
                   }, true, ""},
        FigureCase{"Lost", [](TCustomerCard& r) { r.State = 51; }, true, ""},
        FigureCase{"NegativeBalance", [](TCustomerCard& r) { r.Balance = -1; }, false,
                   "the card's balance is -1"},
        FigureCase{"NegativeCounter", [](TCustomerCard& r) { r.Times = INT32_MIN; }, false,
                   "the card's use counter is -2147483648"},
        FigureCase{"NegativeDayTotal", [](TCustomerCard& r) { r.DayTotal = -100; }, false,
                   "the card's day total is -100"},
        FigureCase{"NegativeDayCount", [](TCustomerCard& r) { r.DayCount = -1; }, false,
                   "the card's day count is -1"},
        FigureCase{"Month13", [](TCustomerCard& r) { r.LastMonth = 13; }, false,
                   "the card's month is 13"},
        FigureCase{"Day32", [](TCustomerCard& r) { r.LastDay = 32; }, false,
                   "the card's day is 32"},
        FigureCase{"UnknownState", [](TCustomerCard& r) { r.State = 1; }, false,
                   "the card state 1 is unknown"}),
    [](const testing::TestParamInfo<FigureCase>& info) { return std::string(info.param.name); });

}  // namespace

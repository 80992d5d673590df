/*
 * Pins down the money type, a signed whole number of ten-thousandths, so that raw 123400 reads
 * 12.34. Tables of cases check its two text forms and the rounding to cents, and single tests
 * cover order totals, parsing and multiplication. Parsing, RoundedToCents and MulQuantity take an
 * exact half to the even neighbour. Parse gives an optional value, which is empty when the text is
 * refused.
 */
#include "Public/Money.h"

#include <gtest/gtest.h>

// format2 is the text with two decimals; shortText keeps up to four and drops trailing zeros, so
// 70000 gives 7.00 and 7.
struct FormatCase {
  int64_t raw;
  const char* format2;
  const char* shortText;
};

class MoneyFormat : public testing::TestWithParam<FormatCase> {};

TEST_P(MoneyFormat, TextComesFromTheFixedPointDigits) {
  const Money m = Money::FromRaw(GetParam().raw);
  EXPECT_EQ(m.Format2(), QString::fromLatin1(GetParam().format2));
  EXPECT_EQ(m.FormatShort(), QString::fromLatin1(GetParam().shortText));
}

// Raw -49 is -0.0049: with two decimals it becomes zero and must lose its minus sign, while the
// short form keeps both sign and digits.
INSTANTIATE_TEST_SUITE_P(Cases, MoneyFormat,
                         testing::Values(FormatCase{123400, "12.34", "12.34"},
                                         FormatCase{33350, "3.34", "3.335"},  // half away
                                         FormatCase{33449, "3.34", "3.3449"},
                                         FormatCase{-33350, "-3.34", "-3.335"},
                                         FormatCase{0, "0.00", "0"},
                                         FormatCase{-49, "0.00", "-0.0049"},
                                         FormatCase{70000, "7.00", "7"},
                                         // 2^53 + 1: a double could not hold it
                                         FormatCase{9007199254740993LL, "900719925474.10",
                                                    "900719925474.0993"}));

struct CentsCase {
  const char* text;
  const char* rounded;
};

class MoneyCents : public testing::TestWithParam<CentsCase> {};

TEST_P(MoneyCents, HalvesGoToTheEvenCent) {
  const auto m = Money::Parse(QString::fromLatin1(GetParam().text));
  ASSERT_TRUE(m);
  EXPECT_EQ(m->RoundedToCents().Format2(), QString::fromLatin1(GetParam().rounded));
}

// 3.335 lies halfway between 3.33 and 3.34 and goes up to the even cent, while 3.345 goes down to
// the same one. 0.0051 is past the half, so it goes up whatever the neighbour.
INSTANTIATE_TEST_SUITE_P(Cases, MoneyCents,
                         testing::Values(CentsCase{"3.335", "3.34"}, CentsCase{"3.345", "3.34"},
                                         CentsCase{"6.685", "6.68"}, CentsCase{"6.675", "6.68"},
                                         CentsCase{"0.0051", "0.01"}, CentsCase{"0.0049", "0.00"},
                                         CentsCase{"-3.335", "-3.34"},
                                         CentsCase{"-3.345", "-3.34"},
                                         CentsCase{"-0.005", "0.00"}, CentsCase{"12.34", "12.34"}));

TEST(Money, OrderTotalsRoundAfterEachLine) {
  // Two lines at 3.335 and 3.345: 3.34 after the first, 6.68 after the second.
  Money total;
  for (const char* price : {"3.335", "3.345"}) {
    // The second step adds raw 33400 and 33450 to 66850, which is 668.5 cents and goes to the even
    // 668.
    total = (total + *Money::Parse(QString::fromLatin1(price))).RoundedToCents();
  }
  EXPECT_EQ(total.Format2(), QStringLiteral("6.68"));
  EXPECT_EQ(total.ToCents(), 668);
}

TEST(Money, ParseRejectsWhatIsNotAPlainDecimal) {
  for (const char* bad : {"", "abc", "1.2.3", "1,5", "--1", ".", "1e3"}) {
    EXPECT_FALSE(Money::Parse(QString::fromLatin1(bad))) << bad;
  }
  // Blanks around the number are accepted, and so is a missing digit before the point. Digits
  // beyond the fourth decimal round: 1234.5 goes to 1234, 1235.5 to 1236, and 1234.51 is past the
  // half and goes to 1235.
  EXPECT_EQ(Money::Parse(u" 7 ")->Raw(), 70000);
  EXPECT_EQ(Money::Parse(u"0.12345")->Raw(), 1234);   // half to even
  EXPECT_EQ(Money::Parse(u"0.12355")->Raw(), 1236);
  EXPECT_EQ(Money::Parse(u"0.123451")->Raw(), 1235);
  EXPECT_EQ(Money::Parse(u"-.5")->Raw(), -5000);
}

TEST(Money, QuantitiesAndDoubles) {
  const Money price = *Money::Parse(u"12.5");
  EXPECT_EQ(price.MulQuantity(2.5).Format2(), QStringLiteral("31.25"));
  // Raw 1 times 0.5 is half a unit and goes to 0; raw 3 times 0.5 is 1.5 and goes to 2.
  EXPECT_EQ(Money::Parse(u"0.0001")->MulQuantity(0.5).Raw(), 0);  // half to even
  EXPECT_EQ(Money::Parse(u"0.0003")->MulQuantity(0.5).Raw(), 2);
  // A double holds 0.1 only approximately, so the conversion has to round to the nearest unit.
  EXPECT_EQ(Money::FromDouble(0.1).Raw(), 1000);
  EXPECT_EQ(Money::FromCents(1234).Format2(), QStringLiteral("12.34"));
}

/*
 * Checks the conversions between database cells and the program's own values: decimals with three
 * places, moments as day counts, money in ten-thousandths, and result sets looked up by column
 * name. Cells are built in memory, so no database is involved.
 */
#include "datastore/SqlTypes.h"

#include <gtest/gtest.h>

#include <QDateTime>

TEST(SqlTypes, CountsAreWrittenWithThreePlaces) {
  EXPECT_EQ(FormatDecimal3(Money::FromRaw(5000)), "0.500");
  EXPECT_EQ(FormatDecimal3(Money::FromRaw(12345)), "1.235");  // half away from zero
  EXPECT_EQ(FormatDecimal3(Money::FromRaw(-12345)), "-1.235");
  // -0.0004 rounds to zero and must lose its minus sign.
  EXPECT_EQ(FormatDecimal3(Money::FromRaw(-4)), "0.000");
  EXPECT_EQ(FormatDecimal3(Money::FromYuan(1234567)), "1234567.000");
  EXPECT_EQ(TSqlValue(Money::FromRaw(123450)).ToText(), "12.35");
}

struct MomentCase {
  const char* name;
  QVariant cell;
  const char* expected;  // FormatDateTimeMs, or "" for none
};
void PrintTo(const MomentCase& c, std::ostream* os) { *os << c.name; }

class SqlMoments : public testing::TestWithParam<MomentCase> {};

// Each backend hands moments back in its own form; all must read alike.
TEST_P(SqlMoments, ReadAsDayCount) {
  const auto v = VariantDateTime(GetParam().cell);
  if (*GetParam().expected == 0) {
    EXPECT_FALSE(v.has_value());
  } else {
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(FormatDateTimeMs(*v), GetParam().expected);
  }
}

// A time without a date lands on 1899-12-30, day zero of the count. A null and an unreadable text
// both give no value, instead of day zero.
INSTANTIATE_TEST_SUITE_P(
    Forms, SqlMoments,
    testing::Values(
        MomentCase{"text_ms", QVariant(QStringLiteral("2024-01-01 12:00:00.250")),
                   "2024-01-01 12:00:00.250"},
        MomentCase{"text_iso_t", QVariant(QStringLiteral("2024-01-01T08:30:00")),
                   "2024-01-01 08:30:00.000"},
        MomentCase{"time_only", QVariant(QStringLiteral("11:00:00")), "1899-12-30 11:00:00.000"},
        MomentCase{"qdatetime", QVariant(QDateTime(QDate(2021, 4, 8), QTime(13, 5, 7, 9))),
                   "2021-04-08 13:05:07.009"},
        MomentCase{"null", QVariant(QMetaType::fromType<QString>()), ""},
        MomentCase{"garbage", QVariant(QStringLiteral("yesterday")), ""}));

TEST(SqlTypes, MoneyCellsReadExactlyFromEveryForm) {
  EXPECT_EQ(VariantMoney(QVariant(QStringLiteral("99999999.99"))).Raw(), 999999999900);
  // 12.3 has no exact binary form, so the double must still come to exactly 123000 units.
  EXPECT_EQ(VariantMoney(QVariant(12.3)).Raw(), 123000);
  EXPECT_EQ(VariantMoney(QVariant(qlonglong(7))).Raw(), 70000);
  EXPECT_EQ(VariantMoney(QVariant()).Raw(), 0);
}

TEST(SqlTypes, ResultColumnsIgnoreCase) {
  TResultSet set;
  set.SetColumns({QStringLiteral("fDishID"), QStringLiteral("fMax")});
  set.AppendRow({QVariant(QStringLiteral("001")), QVariant(qlonglong(5))});
  EXPECT_EQ(set.ColumnIndex(u"FDISHID"), 0);
  EXPECT_EQ(set.Int(0, set.ColumnIndex(u"fmax")), 5);
  EXPECT_EQ(set.ColumnIndex(u"fNone"), -1);
  // The set has one row, so row 1 is past the end and reads as an invalid value; an unknown name
  // gave -1 above.
  EXPECT_FALSE(set.Value(1, 0).isValid());
}

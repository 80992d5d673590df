/*
 * Checks date values held as a double: whole days since 1899-12-30 plus the fraction of the day.
 * At builds them from calendar parts, and the cases compare them with day counts, millisecond
 * text, Unix milliseconds and QDateTime. Text is the usual yardstick, because formatting rounds to
 * the millisecond and so absorbs the inexact fraction of a double.
 */
#include "Public/DateTimeUtils.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {
// EncodeDateTime gives an empty optional for impossible parts and the dereference does not check
// for it, so pass only real dates and times.
TDateTime At(int y, int mo, int d, int h, int mi, int s, int ms) {
  return *EncodeDateTime({y, mo, d, h, mi, s, ms});
}
}  // namespace

TEST(DateTime, DayCountFrom1899) {
  EXPECT_DOUBLE_EQ(At(1899, 12, 30, 0, 0, 0, 0), 0.0);
  EXPECT_DOUBLE_EQ(At(2024, 1, 1, 0, 0, 0, 0), 45292.0);
  EXPECT_DOUBLE_EQ(At(2024, 1, 1, 12, 0, 0, 0), 45292.5);
  // Parts out of range are refused, not carried over: 29 February 2023 does not become 1 March,
  // nor hour 24 the next midnight.
  EXPECT_FALSE(EncodeDateTime({2023, 2, 29, 0, 0, 0, 0}));
  EXPECT_FALSE(EncodeDateTime({2023, 1, 1, 24, 0, 0, 0}));
}

TEST(DateTime, SqlTextToTheMillisecond) {
  EXPECT_EQ(FormatDateTimeMs(At(2021, 4, 1, 9, 5, 3, 7)), QStringLiteral("2021-04-01 09:05:03.007"));
  // Rounding to the millisecond may carry into the next day.
  const double almostMidnight = 45292.0 + (86399999.6 / 86400000.0);
  EXPECT_EQ(FormatDateTimeMs(almostMidnight), QStringLiteral("2024-01-02 00:00:00.000"));
  EXPECT_EQ(FormatDateTimeMs(At(1999, 12, 31, 23, 59, 59, 999)),
            QStringLiteral("1999-12-31 23:59:59.999"));
  // Before the epoch the fraction still counts forward from the day's start.
  EXPECT_EQ(FormatDateTimeMs(-1.25), QStringLiteral("1899-12-29 06:00:00.000"));
}

TEST(DateTime, SqlTextRoundTrips) {
  for (const char* text : {"2021-04-01 09:05:03.007", "2026-12-20 08:15:02.137",
                           "1970-01-01 00:00:00.000", "2099-02-28 23:59:59.999"}) {
    const auto v = ParseDateTimeMs(QString::fromLatin1(text));
    ASSERT_TRUE(v) << text;
    EXPECT_EQ(FormatDateTimeMs(*v), QString::fromLatin1(text));
  }
  EXPECT_EQ(FormatDateTimeMs(*ParseDateTimeMs(u"2021-04-01 09:05:03")),
            QStringLiteral("2021-04-01 09:05:03.000"));
  // The fraction is decimal, so .5 means 500 ms and not 5.
  EXPECT_EQ(FormatDateTimeMs(*ParseDateTimeMs(u"2021-04-01 09:05:03.5")),
            QStringLiteral("2021-04-01 09:05:03.500"));
  EXPECT_FALSE(ParseDateTimeMs(u"2021-13-01 09:05:03.000"));
  EXPECT_FALSE(ParseDateTimeMs(u"yesterday"));
}

struct UnixCase {
  TDateParts at;
  int64_t ms;
};

class EngineTime : public testing::TestWithParam<UnixCase> {};

// 08:00 on 1 January 1970 at UTC+8 is midnight UTC, hence 0. The last case is 00:15:02.137 UTC,
// 20807 days and 902.137 seconds after the epoch.
TEST_P(EngineTime, LocalClockAsChinaStandardTime) {
  EXPECT_EQ(DateTimeToUnixMs(*EncodeDateTime(GetParam().at)), GetParam().ms);
}

INSTANTIATE_TEST_SUITE_P(Cases, EngineTime,
                         testing::Values(UnixCase{{1970, 1, 1, 8, 0, 0, 0}, 0},
                                         UnixCase{{1970, 1, 1, 8, 0, 0, 700}, 700},
                                         UnixCase{{1970, 1, 1, 8, 0, 1, 0}, 1000},
                                         UnixCase{{2026, 12, 20, 8, 15, 2, 137}, 1797725702137}));

TEST(DateTime, QDateTimeConversionKeepsTheWallClock) {
  const QDateTime local(QDate(2026, 12, 20), QTime(8, 15, 2, 137));
  const TDateTime v = DateTimeFromQDateTime(local);
  EXPECT_EQ(FormatDateTimeMs(v), QStringLiteral("2026-12-20 08:15:02.137"));
  EXPECT_EQ(DateTimeToQDateTime(v), local);
}

TEST(DateTime, AValueThatCannotBeFormattedGivesTheCurrentMoment) {
  // Neither value has a calendar date. The two-second margin covers the time that passes between
  // formatting and the NowDateTime call.
  for (double bad : {std::nan(""), 1e12}) {
    const auto shown = ParseDateTimeMs(FormatDateTimeMs(bad));
    ASSERT_TRUE(shown);
    EXPECT_NEAR(*shown, NowDateTime(), 2.0 / 86400) << bad;
  }
}

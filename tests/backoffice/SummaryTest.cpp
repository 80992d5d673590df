// The business summary's rules: the days of each period, the figures per
// meal period from SEARCHCONSUMS on SQLite (worked out by hand below), the
// statement SQL Server is sent, and the total row.

#include "backoffice/Summary.h"

#include "datastore/SQLConnPool.h"
#include "datastore/SqlDialect.h"

#include <gtest/gtest.h>

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlField>
#include <QSqlRecord>
#include <QSqlResult>

#include "RecordingSqlDriver.h"
#include "SummaryFixture.h"

namespace {

// One row of the table: the day taken as today, the period's number, and the first and last day
// expected. Both ends belong to the range, so a period of a single day has the same text twice.
struct RangeCase {
  QDate today;
  int period;
  const char* start;
  const char* end;
};

class SumRange : public testing::TestWithParam<RangeCase> {};

// Today is a parameter of SumPeriodRange, so the table can hold fixed dates and the result does
// not depend on the day the tests run.
TEST_P(SumRange, DaysAreCountedBackFromToday) {
  const RangeCase& c = GetParam();
  const auto range = SumPeriodRange(c.period, c.today);
  ASSERT_TRUE(range.has_value());
  EXPECT_EQ(range->start, QString::fromLatin1(c.start));
  EXPECT_EQ(range->end, QString::fromLatin1(c.end));
}

// From 8 April, period 4 starts 7 days back on 1 April and so covers eight calendar days; period 5
// starts 30 days back on 9 March. The January rows cross the year's end and the 2024 rows cross a
// leap day.
INSTANTIATE_TEST_SUITE_P(
    Table, SumRange,
    testing::Values(RangeCase{QDate(2021, 4, 8), 1, "2021.04.08", "2021.04.08"},
                    RangeCase{QDate(2021, 4, 8), 2, "2021.04.07", "2021.04.07"},
                    RangeCase{QDate(2021, 4, 8), 3, "2021.04.06", "2021.04.06"},
                    RangeCase{QDate(2021, 4, 8), 4, "2021.04.01", "2021.04.08"},
                    RangeCase{QDate(2021, 4, 8), 5, "2021.03.09", "2021.04.08"},
                    RangeCase{QDate(2021, 1, 1), 2, "2020.12.31", "2020.12.31"},
                    RangeCase{QDate(2021, 1, 1), 5, "2020.12.02", "2021.01.01"},
                    RangeCase{QDate(2024, 3, 1), 2, "2024.02.29", "2024.02.29"},
                    RangeCase{QDate(2024, 3, 1), 3, "2024.02.28", "2024.02.28"}));

// 0 and 6 are the values right beside the accepted 1 to 5. They give an empty optional, so a
// caller has to test the result before using the days.
TEST(Summary, NoRangeOutsideTheFivePeriods) {
  for (int period : {0, 6, -1}) EXPECT_FALSE(SumPeriodRange(period, QDate(2021, 4, 8)));
}

// Choose answers whether the period really changed. Started with true, the object is already on
// today, so choosing today gives false; started with false, it is on no period, and the same
// choice gives true.
TEST(Summary, ATabChangesThePeriodOnlyWhenItIsAnother) {
  TSumPeriods periods(true);
  EXPECT_EQ(periods.Period(), kSumToday);
  EXPECT_FALSE(periods.Choose(kSumToday));  // the chosen tab: same queries, no recolouring
  EXPECT_FALSE(periods.Choose(0));          // the refresh
  EXPECT_TRUE(periods.Choose(kSumWeek));
  EXPECT_EQ(periods.Period(), kSumWeek);
  TSumPeriods none(false);
  EXPECT_EQ(none.Period(), kSumNone);
  EXPECT_TRUE(none.Choose(kSumToday));
}

// Terminal 00001 sums to 12.50 + 8.30 + 15.55 = 36.35, with 0.50 + 0.30 + 0.05 = 0.85 let off and
// 35.50 paid. All terminals add d and j: 36.35 + 20.00 + 11.00 = 67.35. Trades c, i and k miss
// every meal, f is not signed, and g and h fall outside the days.
TEST(Summary, TheWeekOfTheFixtureAsWorkedOutByHand) {
  SummaryDb db;
  std::vector<TSumRow> mine, all;
  QString error;
  const TSumRange week{QStringLiteral("2021.04.01"), QStringLiteral("2021.04.08")};
  ASSERT_TRUE(SearchConsums(*db.pool, week, QStringLiteral("00001"), mine, error))
      << error.toStdString();
  // An empty terminal number means every terminal, not a terminal without a number.
  ASSERT_TRUE(SearchConsums(*db.pool, week, QString(), all, error)) << error.toStdString();
  EXPECT_EQ(mine, SummaryDb::WeekMine());
  EXPECT_EQ(all, SummaryDb::WeekAll());
  EXPECT_EQ(SumTotal(mine), (TSumRow{QStringLiteral("合计"), 3, Money::FromCents(3635),
                                     Money::FromCents(85), Money::FromCents(3550)}));
  EXPECT_EQ(SumTotal(all), (TSumRow{QStringLiteral("合计"), 5, Money::FromCents(6735),
                                    Money::FromCents(185), Money::FromCents(6550)}));
}

TEST(Summary, ADayWithoutTradesGivesEveryMealWithZeros) {
  SummaryDb db;
  std::vector<TSumRow> rows;
  QString error;
  ASSERT_TRUE(SearchConsums(*db.pool, {QStringLiteral("2021.05.01"), QStringLiteral("2021.05.01")},
                            QString(), rows, error));
  // The rows follow the meal table and not the trades, so each of the three meals is there even
  // when nothing was sold.
  ASSERT_EQ(rows.size(), 3u);
  for (const TSumRow& r : rows) {
    EXPECT_EQ(r.consTimes, 0);
    EXPECT_EQ(r.consSums, Money());
  }
  const TSumRow total = SumTotal(rows);
  EXPECT_EQ(SumCellText(total, 0), QStringLiteral("合计"));
  EXPECT_EQ(SumCellText(total, 2), QStringLiteral("0.00"));
}

TEST(Summary, AQuoteInTheTerminalNumberIsAValue) {
  SummaryDb db;
  // Inside the SQL literal the quote is doubled, so the stored number is 0'1. The search below
  // passes it with its single quote; pasted into the statement's text, that quote would end the
  // literal early.
  db.home.Exec(
      {"insert into T_C_TotalRec (fKey, fPOSCode, fMoneySum, fMoneyCons, fConsTime, "
       "fSign) values ('q', '0''1', 2.50, 2.50, '2021-04-08 12:00:00.000', 1)"});
  std::vector<TSumRow> rows;
  QString error;
  ASSERT_TRUE(SearchConsums(*db.pool, {QStringLiteral("2021.04.08"), QStringLiteral("2021.04.08")},
                            QStringLiteral("0'1"), rows, error));
  ASSERT_EQ(rows.size(), 3u);
  // The trade at 12:00 falls in lunch, the second meal, hence row 1.
  EXPECT_EQ(rows[1].consTimes, 1);
  EXPECT_EQ(rows[1].consSums, Money::FromCents(250));
}

TEST(Summary, TheDaysAreSearchedThroughTheTradeTimeIndex) {
  SummaryDb db;
  TPoolLease conn = db.pool->GetConnection();
  ASSERT_TRUE(conn);
  TResultSet plan;
  // The bounds are written like the stored times, with hyphens and milliseconds, so comparing them
  // as text is also comparing them in time. The dotted days of a TSumRange would not sort
  // correctly against fConsTime.
  ASSERT_TRUE(conn->SQLQuery(
      QStringLiteral("EXPLAIN QUERY PLAN ") + TSqliteDialect::SearchConsumsStatement(), plan,
      {TSqlValue(QStringLiteral("2021-04-01 00:00:00.000")),
       TSqlValue(QStringLiteral("2021-04-08 23:59:59.999")), TSqlValue(QString()),
       TSqlValue(QString())}));
  // The plan has one row per step, and the index may be named in any of them, so all the details
  // are joined before the search.
  QString text;
  const int detail = plan.ColumnIndex(u"detail");
  for (int r = 0; r < plan.RowCount(); ++r) text += plan.Text(r, detail) + u'\n';
  EXPECT_TRUE(text.contains(QStringLiteral("USING INDEX IX_T_C_TotalRec_fConsTime")))
      << text.toStdString();
  // SQLite writes AUTOMATIC for a temporary index it builds for a single query, which would mean
  // that a join has no lasting index to use.
  EXPECT_FALSE(text.contains(QStringLiteral("AUTOMATIC"))) << text.toStdString();
}

TEST(Summary, AFailedProcedureGivesTheDatabasesError) {
  SummaryDb db;
  // The table is dropped after the fixture is filled, so the search itself fails. The message must
  // name the table, and no rows may be handed back.
  db.home.Exec({"drop table T_B_MealSet"});
  std::vector<TSumRow> rows;
  QString error;
  EXPECT_FALSE(SearchConsums(*db.pool, {QStringLiteral("2021.04.08"), QStringLiteral("2021.04.08")},
                             QString(), rows, error));
  EXPECT_TRUE(error.contains(QStringLiteral("T_B_MealSet"))) << error.toStdString();
  EXPECT_TRUE(rows.empty());
}

TEST(Summary, SqlServerGetsTheProcedureWithItsValuesBound) {
  RecordingDriver::Install();
  RecordingDriver::Reset();
  // The canned answer has its amounts as text with four decimals: 36.3500 must arrive as 3635
  // cents.
  RecordingDriver::Rows() = {{QStringLiteral("午餐"), 3, QStringLiteral("36.3500"),
                              QStringLiteral("0.8500"), QStringLiteral("35.5000")}};
  auto pool = std::make_shared<TADOConnectionPool>();
  pool->SetDialect(std::make_shared<RecordingServerDialect>());
  TSQLConnParam param;
  param.Provider = QStringLiteral("SQL Server");
  param.Server = QStringLiteral("(local)");
  param.User = QStringLiteral("sa");
  param.Database = QStringLiteral("Velmora");
  pool->SetConnParam(param);
  std::vector<TSumRow> rows;
  QString error;
  ASSERT_TRUE(SearchConsums(*pool, {QStringLiteral("2021.04.01"), QStringLiteral("2021.04.08")},
                            QStringLiteral("0'1"), rows, error))
      << error.toStdString();
  const auto statements = RecordingDriver::Statements();
  ASSERT_FALSE(statements.empty());
  // Only the last statement is checked, so others sent earlier on the connection do not matter.
  const auto& call = statements.back();
  EXPECT_EQ(call.sql, QStringLiteral("SET NOCOUNT ON; EXEC [SEARCHCONSUMS] ?, ?, ?"));
  // Here the days go out dotted, just as the range holds them, and the quote stays single because
  // the values are bound.
  EXPECT_EQ(call.values, (QVariantList{QStringLiteral("2021.04.01"), QStringLiteral("2021.04.08"),
                                       QStringLiteral("0'1")}));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0], (TSumRow{QStringLiteral("午餐"), 3, Money::FromCents(3635),
                              Money::FromCents(85), Money::FromCents(3550)}));
}

TEST(Summary, TheModelEndsWithTheTotalRow) {
  TSumModel model;
  // The model adds the total itself: no rows give one line, and three meals give four. SetRows
  // therefore takes the meals alone.
  EXPECT_EQ(model.rowCount(), 1);  // only the total
  model.SetRows(SummaryDb::WeekAll());
  ASSERT_EQ(model.rowCount(), 4);
  const auto cell = [&](int r, int c) { return model.data(model.index(r, c)).toString(); };
  EXPECT_EQ(cell(1, 0), QStringLiteral("午餐"));
  EXPECT_EQ(cell(1, 2), QStringLiteral("31.00"));
  EXPECT_EQ(cell(3, 0), QStringLiteral("合计"));
  EXPECT_EQ(cell(3, 1), QStringLiteral("5"));
  EXPECT_EQ(cell(3, 2), QStringLiteral("67.35"));
  EXPECT_EQ(cell(3, 3), QStringLiteral("1.85"));
  EXPECT_EQ(cell(3, 4), QStringLiteral("65.50"));
  EXPECT_TRUE(model.IsTotal(3));
}

}  // namespace

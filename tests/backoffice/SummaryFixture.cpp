#include "SummaryFixture.h"

#include "BackOfficeFixture.h"

namespace {

TSumRow Row(const char* meal, int times, int64_t moneys, int64_t small, int64_t sums) {
  return {QString::fromUtf8(meal), times, Money::FromCents(moneys), Money::FromCents(small),
          Money::FromCents(sums)};
}

}  // namespace

SummaryDb::SummaryDb() : pool(home.MakePool()) { FillSummaryFixture(home); }

void FillSummaryFixture(const DbHome& home) {
  QStringList sql = ThreeMealsSql();
  // key, terminal, sum, let off, total, time, signed
  const char* const trades[][7] = {
      {"a", "00001", "12.50", "0.50", "12.00", "2021-04-08 06:00:00.000",
       "1"},  // breakfast, first ms
      {"b", "00001", "8.30", "0.30", "8.00", "2021-04-08 09:30:00.000", "1"},  // breakfast, last ms
      {"c", "00001", "5.00", "0", "5.00", "2021-04-08 09:30:00.400", "1"},  // just after breakfast
      {"d", "00002", "20.00", "0", "20.00", "2021-04-01 12:00:00.000", "1"},     // lunch, first day
      {"e", "00001", "15.55", "0.05", "15.50", "2021-04-05 18:00:00.000", "1"},  // dinner
      {"f", "00001", "9.99", "0", "9.99", "2021-04-06 12:15:00.000", "0"},       // not signed
      {"g", "00002", "7.00", "0", "7.00", "2021-03-31 12:00:00.000", "1"},       // the day before
      {"h", "00001", "6.00", "0", "6.00", "2021-04-09 07:00:00.000", "1"},       // the day after
      {"i", "00002", "3.10", "0.10", "3.00", "2021-04-08 05:59:59.999",
       "1"},  // just before breakfast
      {"j", "00002", "11.00", "1.00", "10.00", "2021-04-08 13:30:00.000", "1"},  // lunch, last ms
      {"k", "00001", "4.00", "0", "4.00", "2021-04-08 10:29:59.999", "1"},       // between meals
  };
  for (const auto& t : trades) {
    QString row = QStringLiteral(
        "insert into T_C_TotalRec (fKey, fPOSCode, fMoneySum, fMoneyDisCount, fMoneyCons, "
        "fConsTime, fSign) values ('%1', '%2', %3, %4, %5, '%6', %7)");
    for (const char* value : t) row = row.arg(QString::fromUtf8(value));
    sql << row;
  }
  home.Exec(sql);
}

// 00001: a and b at breakfast, e at dinner.
std::vector<TSumRow> SummaryDb::WeekMine() {
  return {Row("早餐", 2, 2080, 80, 2000), Row("午餐", 0, 0, 0, 0), Row("晚餐", 1, 1555, 5, 1550)};
}

// All: a and b at breakfast, d and j at lunch, e at dinner.
std::vector<TSumRow> SummaryDb::WeekAll() {
  return {Row("早餐", 2, 2080, 80, 2000), Row("午餐", 2, 3100, 100, 3000),
          Row("晚餐", 1, 1555, 5, 1550)};
}

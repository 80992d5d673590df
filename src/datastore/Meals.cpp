/*
 * Loads the meal periods and finds the one that covers a moment. Times are compared as whole
 * milliseconds since midnight, so the date part of a period has no effect. LoadFromDB builds its
 * list without the container's lock and SetItems swaps it in; the readers take the lock and return
 * copies.
 */
#include "datastore/Meals.h"

#include "Public/LogUtils.h"

#include <cmath>

namespace {

constexpr int64_t kMsPerDay = 86400000;

// Milliseconds since midnight of a day count.
int64_t TimeOfDayMs(TDateTime value) {
  // The sign is dropped: 1.25 and -1.25 both give 0.25, that is 21600000 ms or 06:00.
  const double frac = std::fabs(value - std::trunc(value));
  int64_t ms = std::llround(frac * kMsPerDay);
  // Rounding can reach a full day: 0.999999999 gives 86399999.91, rounded to 86400000, which wraps
  // to 0.
  return ms >= kMsPerDay ? ms - kMsPerDay : ms;
}

int WeekdayOf(TDateTime day) {
  const TDateParts p = DecodeDateTime(day);
  return QDate(p.year, p.month, p.day).dayOfWeek();  // 1 Monday .. 7 Sunday
}

}  // namespace

QString MealCode(const TMealItem& meal, TDateTime day) {
  // On a Wednesday the Code "03" gives "3_3"; an empty Code leaves nothing after the underscore.
  const QString letter = meal.Code.isEmpty() ? QString() : meal.Code.right(1);
  return QStringLiteral("%1_%2").arg(WeekdayOf(day)).arg(letter);
}

void TMeals::Clear() {
  std::lock_guard guard(FLock);
  FItems.clear();
}

int TMeals::Count() const {
  std::lock_guard guard(FLock);
  return static_cast<int>(FItems.size());
}

std::optional<TMealItem> TMeals::Item(int index) const {
  std::lock_guard guard(FLock);
  if (index < 0 || index >= static_cast<int>(FItems.size())) return std::nullopt;
  return FItems[static_cast<size_t>(index)];
}

std::vector<TMealItem> TMeals::Items() const {
  std::lock_guard guard(FLock);
  return FItems;
}

void TMeals::SetItems(std::vector<TMealItem> items) {
  std::lock_guard guard(FLock);
  FItems.swap(items);
}

bool TMeals::LoadFromDB(const QString& condition) {
  TPoolLease conn = Acquire();
  QString sql = QStringLiteral(
      "select [fMeal_Id], [fMeal_Name], [fBegin_Time], [fEnd_Time] from "
      "[T_B_MealSet]");
  if (!condition.trimmed().isEmpty()) sql += u' ' + condition.trimmed();
  sql += QStringLiteral(" order by fMeal_Id");
  WriteLog(LOG_MSG, sql);
  TResultSet rows;
  if (!conn || !conn->SQLQuery(sql, rows)) {
    WriteLog(LOG_MSG, QStringLiteral("TMeals.LoadFromDB 查询失败"));
    return false;
  }
  // The rows are in memory by now, so the connection goes back before they are converted.
  conn.Release();
  const int cCode = rows.ColumnIndex(u"fMeal_Id"), cName = rows.ColumnIndex(u"fMeal_Name"),
            cBegin = rows.ColumnIndex(u"fBegin_Time"), cEnd = rows.ColumnIndex(u"fEnd_Time");
  std::vector<TMealItem> items;
  items.reserve(static_cast<size_t>(rows.RowCount()));
  for (int r = 0; r < rows.RowCount(); ++r) {
    TMealItem m;
    m.Code = rows.Text(r, cCode);
    m.Name = rows.Text(r, cName);
    m.dBegin = rows.DateTime(r, cBegin).value_or(0);
    m.dEnd = rows.DateTime(r, cEnd).value_or(0);
    items.push_back(std::move(m));
  }
  SetItems(std::move(items));
  return true;
}

std::optional<TMealItem> TMeals::FindByTime(TDateTime moment) const {
  const int64_t t = TimeOfDayMs(moment);
  // The added minute wraps at midnight: 23:59:30 becomes 00:00:30.
  const int64_t t1 = (t + 60000) % kMsPerDay;
  std::lock_guard guard(FLock);
  for (const TMealItem& m : FItems) {
    const int64_t b = TimeOfDayMs(m.dBegin), e = TimeOfDayMs(m.dEnd);
    if (b <= t && t <= e) return m;
  }
  // A separate second pass, so that an exact match late in the list wins over a near one before
  // it. It bridges gaps: between an end at 10:29:00 and a begin at 10:30:00, the moment 10:29:30
  // is looked up as 10:30:30.
  for (const TMealItem& m : FItems) {
    const int64_t b = TimeOfDayMs(m.dBegin), e = TimeOfDayMs(m.dEnd);
    if (b <= t1 && t1 <= e) return m;
  }
  return std::nullopt;
}

/*
 * Keeps a list of dishes in memory with hash indexes over it, and fills it either from table
 * T_B_Dish or from the meal arrangement. Database rows pass through ReadItems into SetItems, which
 * builds the indexes and swaps them in together with the list. CheckSync compares the held list
 * with the whole table and counts the differences. The meal loaders pick arrangement rows by meal
 * code and copy the matching dishes out of another Twaress, the catalogue. FLock guards the list
 * and its indexes, and readers get copies.
 */
#include "datastore/Waress.h"

#include "Public/AppRunClass.h"
#include "Public/LogUtils.h"
#include "datastore/ArrangeDishs.h"
#include "datastore/Meals.h"
#include "platform/Gbk.h"

#include <QCryptographicHash>
#include <QSet>

#include <algorithm>

namespace {

// Ends at the table name because LoadFromDB appends its condition there. ReadItems finds the
// columns by name, so their order is free but the names must agree with it.
const QString kDishQuery = QStringLiteral(
    "select fKeyID, fDishID, fDishName, fDishUnit, fDishPrice, fBarCode, fRemark, fLocal, "
    "fPicture, fGuid, fupdatetime from T_B_Dish");

// Decides whether CheckSync replaces a held dish. A change to Remark, Picture, local or Guid alone
// goes unnoticed unless fupdatetime moves with it.
bool SameForSync(const TwareItem& a, const TwareItem& b) {
  return a.DishName == b.DishName && a.DishPrice == b.DishPrice && a.DishUnit == b.DishUnit &&
         a.BarCode == b.BarCode && a.UpdateTime == b.UpdateTime;
}

}  // namespace

// Derives the same Guid from the same dish id each time. The hash runs over the GBK bytes, so
// another encoding would change the Guid of an id with Chinese characters.
QString DishGuidFromID(const QString& dishId) {
  const QByteArray hex =
      QCryptographicHash::hash(platform::GbkEncode(dishId), QCryptographicHash::Md5).toHex();
  const QString h = QString::fromLatin1(hex);
  // Takes 28 of the 32 hex digits, grouped 8-4-4-4-8; with the four dashes the text is 32
  // characters long.
  return h.mid(0, 8) + u'-' + h.mid(8, 4) + u'-' + h.mid(12, 4) + u'-' + h.mid(16, 4) + u'-' +
         h.mid(20, 8);
}

// The indexes hold positions in `items`, not dishes, so they fit only this list in this order. If
// positions 3 and 7 share a name, the name leads to 3.
Twaress::Index Twaress::BuildIndex(const std::vector<TwareItem>& items) {
  Index index;
  const qsizetype n = static_cast<qsizetype>(items.size());
  index.byId.reserve(n);
  index.byGuid.reserve(n);
  for (int i = 0; i < static_cast<int>(items.size()); ++i) {
    const TwareItem& w = items[static_cast<size_t>(i)];
    // The first in load order wins, as a walk of the list would find it.
    if (!index.byId.contains(w.DishID)) index.byId.insert(w.DishID, i);
    if (!index.byName.contains(w.DishName)) index.byName.insert(w.DishName, i);
    if (!index.byBarCode.contains(w.BarCode)) index.byBarCode.insert(w.BarCode, i);
    if (!index.byGuid.contains(w.Guid)) index.byGuid.insert(w.Guid, i);
  }
  return index;
}

// List and indexes change under one lock, so no reader can follow a position from one list into
// another. The old contents go back to the caller through the parameters.
void Twaress::Swap(std::vector<TwareItem>& items, Index& index) {
  std::lock_guard guard(FLock);
  FItems.swap(items);
  std::swap(FIndex, index);
}

void Twaress::Clear() {
  std::vector<TwareItem> none;
  Index empty;
  Swap(none, empty);
}

int Twaress::Count() const {
  std::lock_guard guard(FLock);
  return static_cast<int>(FItems.size());
}

std::optional<TwareItem> Twaress::Item(int index) const {
  std::lock_guard guard(FLock);
  if (index < 0 || index >= static_cast<int>(FItems.size())) return std::nullopt;
  return FItems[static_cast<size_t>(index)];
}

std::vector<TwareItem> Twaress::Items() const {
  std::lock_guard guard(FLock);
  return FItems;
}

// Builds the indexes on its own copy before taking the lock, which is then held just for the swap.
void Twaress::SetItems(std::vector<TwareItem> items) {
  Index index = BuildIndex(items);
  Swap(items, index);
}

// Matches the whole value exactly, case included. An unknown mode finds nothing.
std::optional<TwareItem> Twaress::Find(const QString& value, int mode) const {
  std::lock_guard guard(FLock);
  const QHash<QString, int>* index = nullptr;
  switch (mode) {
    case kByDishID:
      index = &FIndex.byId;
      break;
    case kByDishName:
      index = &FIndex.byName;
      break;
    case kByBarCode:
      index = &FIndex.byBarCode;
      break;
    case kByGuid:
      index = &FIndex.byGuid;
      break;
    default:
      return std::nullopt;
  }
  const auto it = index->constFind(value);
  if (it == index->constEnd()) return std::nullopt;
  // The copy is made while the guard still holds; a position is worthless once the list may be
  // swapped.
  return FItems[static_cast<size_t>(it.value())];
}

std::vector<TwareItem> Twaress::ReadItems(const TResultSet& rows) {
  const int cKey = rows.ColumnIndex(u"fKeyID"), cId = rows.ColumnIndex(u"fDishID"),
            cName = rows.ColumnIndex(u"fDishName"), cUnit = rows.ColumnIndex(u"fDishUnit"),
            cPrice = rows.ColumnIndex(u"fDishPrice"), cBar = rows.ColumnIndex(u"fBarCode"),
            cRemark = rows.ColumnIndex(u"fRemark"), cLocal = rows.ColumnIndex(u"fLocal"),
            cPic = rows.ColumnIndex(u"fPicture"), cGuid = rows.ColumnIndex(u"fGuid"),
            cTime = rows.ColumnIndex(u"fupdatetime");
  std::vector<TwareItem> items;
  items.reserve(static_cast<size_t>(rows.RowCount()));
  // One time for the whole result, so rows without a stored time all get the same one.
  const TDateTime now = NowDateTime();
  for (int r = 0; r < rows.RowCount(); ++r) {
    TwareItem w;
    w.KeyID = static_cast<int>(rows.Int(r, cKey));
    w.DishID = rows.Text(r, cId);
    w.DishName = rows.Text(r, cName);
    w.DishUnit = rows.Text(r, cUnit);
    w.DishPrice = rows.MoneyAt(r, cPrice);
    w.BarCode = rows.Text(r, cBar);
    w.Remark = rows.Text(r, cRemark);
    w.local = static_cast<int>(rows.Int(r, cLocal));
    w.Picture = rows.Text(r, cPic);
    w.Guid = rows.Text(r, cGuid);
    // No time stored counts as changed now, so such a dish is refreshed at
    // every re-sync.
    w.UpdateTime = rows.DateTime(r, cTime).value_or(now);
    // The derived Guid is set only in the item; nothing here writes it to the table, so it is
    // derived and logged again at the next read.
    if (w.Guid.isEmpty()) {
      w.Guid = DishGuidFromID(w.DishID);
      WriteLog(LOG_MSG, QStringLiteral(" Twaress: %1 -> Guid %2").arg(w.DishID, w.Guid));
    }
    items.push_back(std::move(w));
  }
  return items;
}

// The condition is SQL text and must bring its own "where" or "order by". When the query fails,
// the held list stays as it was.
bool Twaress::LoadFromDB(const QString& condition) {
  TPoolLease conn = Acquire();
  QString sql = kDishQuery;
  if (!condition.trimmed().isEmpty()) sql += u' ' + condition.trimmed();
  WriteLog(LOG_MSG, sql);
  TResultSet rows;
  if (!conn || !conn->SQLQuery(sql, rows)) {
    WriteLog(LOG_MSG, QStringLiteral("Twaress.LoadFromDB 查询失败"));
    return false;
  }
  conn.Release();
  SetItems(ReadItems(rows));
  return true;
}

// True means that a dish with an id was removed or the whole list was emptied; updates and
// additions show only in the counters. `read` tells a failed query from a run that returns false
// after reading. With A, B, C held and A repriced, C unchanged and D new in the table, it gives
// updated 1, added 1, deleted 1 and true. A list loaded with a condition grows to the full table
// here.
bool Twaress::CheckSync(int& updated, int& added, int& deleted, bool* read) {
  updated = added = deleted = 0;
  if (read) *read = false;
  TPoolLease conn = Acquire();
  if (!conn) return false;
  WriteLog(LOG_DEBUG, kDishQuery);
  TResultSet rows;
  if (!conn->SQLQuery(kDishQuery, rows)) {
    WriteLog(LOG_MSG, QStringLiteral("Twaress.CheckSync 查询失败"));
    return false;
  }
  conn.Release();
  if (read) *read = true;
  std::vector<TwareItem> fresh = ReadItems(rows);

  // Held from the comparison to the replacement, so no other change to the list slips in between.
  // Clear and SetItems lock FLock again on this thread, so it has to be a lock that allows this.
  std::lock_guard guard(FLock);
  if (fresh.empty()) {
    deleted = static_cast<int>(FItems.size());
    if (FItems.empty()) return false;
    Clear();
    return true;
  }
  // Works on a copy; `where` starts with the positions of the held dishes and gains those of the
  // added ones, so a repeated id in the result meets the row already taken.
  std::vector<TwareItem> next = FItems;
  QHash<QString, int> where = FIndex.byId;
  QSet<QString> present;
  present.reserve(static_cast<qsizetype>(fresh.size()));
  for (TwareItem& row : fresh) {
    present.insert(row.DishID);
    const auto it = where.constFind(row.DishID);
    if (it == where.constEnd()) {
      where.insert(row.DishID, static_cast<int>(next.size()));
      // Comes after the id and position are recorded, since the move empties `row` and the push
      // changes the size.
      next.push_back(std::move(row));
      ++added;
    } else if (!SameForSync(next[static_cast<size_t>(it.value())], row)) {
      next[static_cast<size_t>(it.value())] = std::move(row);
      ++updated;
    }
  }
  bool result = false;
  std::vector<TwareItem> kept;
  // Leaves the list untouched when nothing differs, sparing the rebuild of the indexes.
  if (updated == 0 && added == 0 &&
      std::none_of(next.begin(), next.end(), [&](const TwareItem& item) {
        return item.DishID.isEmpty() || !present.contains(item.DishID);
      })) {
    return false;
  }
  kept.reserve(next.size());
  for (TwareItem& w : next) {
    // A dish that left the table, or one without a dish id, goes.
    if (w.DishID.isEmpty() || !present.contains(w.DishID)) {
      // Dropping an item without an id counts as deleted but does not by itself make the result
      // true.
      if (!w.DishID.isEmpty()) result = true;
      ++deleted;
      continue;
    }
    kept.push_back(std::move(w));
  }
  SetItems(std::move(kept));
  return result;
}

namespace {

// The dishes of the arrangement rows accepted by `take`, in row order,
// without repeating a dish id already in `target`.
template <typename Accept>
void AddArrangedDishes(const std::vector<TArrangeDishItem>& rows, Accept take,
                       const Twaress& catalogue, std::vector<TwareItem>& target,
                       QSet<QString>& have) {
  for (const TArrangeDishItem& row : rows) {
    if (!take(row.MealCode) || have.contains(row.DishID)) continue;
    // An arranged dish missing from the catalogue is skipped silently.
    if (auto dish = catalogue.Find(row.DishID, Twaress::kByDishID)) {
      have.insert(dish->DishID);
      target.push_back(std::move(*dish));
    }
  }
}

}  // namespace

// Without the shared lists it returns false and keeps the present list, whereas LoadDishesByMeal
// empties it.
bool Twaress::LoadMealDishes(int mealIndex) {
  TAppRunClass* ctx = AppRunClass;
  if (ctx == nullptr || !ctx->FMeals || !ctx->FArrangeDishs || !ctx->FWaress) return false;
  return LoadMealDishes(mealIndex, *ctx->FMeals, *ctx->FArrangeDishs, *ctx->FWaress, NowDateTime());
}

bool Twaress::LoadMealDishes(int mealIndex, const TMeals& meals, const TArrangeDishs& arrange,
                             const Twaress& catalogue, TDateTime now) {
  std::optional<TMealItem> meal;
  // 255 picks the meal by the time `now`; other values are positions in the meal list.
  if (mealIndex == 255) {
    meal = meals.FindByTime(now);
  } else {
    meal = meals.Item(mealIndex);
  }
  // No such meal leaves the old list in place. A meal without arranged dishes, however, gives an
  // empty list and true.
  if (!meal) return false;
  const QString code = MealCode(*meal, now);
  std::vector<TwareItem> target;
  QSet<QString> have;
  AddArrangedDishes(
      arrange.Items(), [&](const QString& c) { return c == code; }, catalogue, target, have);
  SetItems(std::move(target));
  return true;
}

bool Twaress::LoadDishesByMeal(int daySelector, int mealSelector) {
  TAppRunClass* ctx = AppRunClass;
  if (ctx == nullptr || !ctx->FMeals || !ctx->FArrangeDishs || !ctx->FWaress) {
    Clear();
    return false;
  }
  return LoadDishesByMeal(daySelector, mealSelector, *ctx->FMeals, *ctx->FArrangeDishs,
                          *ctx->FWaress, NowDateTime());
}

// mealSelector 0 walks the first three meals, 1 to 3 a single one, so 2 means position 1; other
// values select none. daySelector 1 is today, 2 tomorrow, anything else both days. Dishes come in
// meal order, and one served at several meals appears once, at its first place.
bool Twaress::LoadDishesByMeal(int daySelector, int mealSelector, const TMeals& meals,
                               const TArrangeDishs& arrange, const Twaress& catalogue,
                               TDateTime now) {
  std::vector<int> walk;
  switch (mealSelector) {
    case 0:
      walk = {0, 1, 2};
      break;
    case 1:
      walk = {0};
      break;
    case 2:
      walk = {1};
      break;
    case 3:
      walk = {2};
      break;
    default:
      break;
  }
  const std::vector<TArrangeDishItem> rows = arrange.Items();
  const std::vector<TMealItem> mealList = meals.Items();
  std::vector<TwareItem> target;
  QSet<QString> have;
  bool result = !walk.empty();
  // An empty arrangement makes the result false except when both selectors are 0.
  const bool both = daySelector == 0 && mealSelector == 0;
  if (!both && rows.empty()) result = false;
  if (result) {
    for (int index : walk) {
      // Dishes gathered so far are kept: with two meals and mealSelector 0, the dishes of both are
      // stored and the result is false.
      if (index >= static_cast<int>(mealList.size())) {
        result = false;
        break;
      }
      const TMealItem& meal = mealList[static_cast<size_t>(index)];
      const QString today = MealCode(meal, now);
      // A TDateTime counts days, so adding 1 gives the same time tomorrow.
      const QString tomorrow = MealCode(meal, now + 1);
      AddArrangedDishes(
          rows,
          [&](const QString& c) {
            if (both) return c == today || c == tomorrow;
            if (daySelector == 1) return c == today;
            if (daySelector == 2) return c == tomorrow;
            return c == today || c == tomorrow;
          },
          catalogue, target, have);
    }
  }
  // Replaces the list even when the result is false, so dishes of an earlier selection never
  // remain.
  SetItems(std::move(target));
  return result;
}

/*
 * Keeps the dish arrangement in memory as a list plus a hash from dish id and meal code to a
 * position in that list. LoadFromDB replaces both, while CheckSync reads the table again, merges
 * the differences and counts them. Changes to the contents go through SetItems, which rebuilds the
 * hash so that its positions fit the list. CheckSync calls SetItems with FLock already held, so
 * the lock has to be one that a thread can take twice.
 */
#include "datastore/ArrangeDishs.h"

#include "Public/LogUtils.h"

#include <QSet>

#include <algorithm>

namespace {

const QString kArrangeQuery = QStringLiteral("SELECT * FROM [T_B_Dish_AR] order by [fDefRank]");

// Decides what CheckSync counts as an update. The dish id and meal code are already equal here,
// and a row that differs in KeyID alone counts as unchanged.
bool SameForSync(const TArrangeDishItem& a, const TArrangeDishItem& b) {
  return a.DishShow == b.DishShow && a.DefRank == b.DefRank && a.UpdateTime == b.UpdateTime;
}

}  // namespace

// The first row of a key wins: if rows 0 and 2 share dish and meal code, the hash holds 0, and row
// 2 stays in the list but is not reached by Find.
QHash<TArrangeDishs::Key, int> TArrangeDishs::BuildIndex(
    const std::vector<TArrangeDishItem>& items) {
  QHash<Key, int> index;
  index.reserve(static_cast<qsizetype>(items.size()));
  for (int i = 0; i < static_cast<int>(items.size()); ++i) {
    const TArrangeDishItem& a = items[static_cast<size_t>(i)];
    if (!index.contains(Key(a.DishID, a.MealCode))) index.insert(Key(a.DishID, a.MealCode), i);
  }
  return index;
}

// The hash is built before the lock is taken, and list and hash are swapped under one lock, so a
// reader never sees positions that belong to another list.
void TArrangeDishs::SetItems(std::vector<TArrangeDishItem> items) {
  QHash<Key, int> index = BuildIndex(items);
  std::lock_guard guard(FLock);
  FItems.swap(items);
  FIndex.swap(index);
}

void TArrangeDishs::Clear() { SetItems({}); }

int TArrangeDishs::Count() const {
  std::lock_guard guard(FLock);
  return static_cast<int>(FItems.size());
}

std::vector<TArrangeDishItem> TArrangeDishs::Items() const {
  std::lock_guard guard(FLock);
  return FItems;
}

std::optional<TArrangeDishItem> TArrangeDishs::Find(const QString& dishId,
                                                    const QString& mealCode) const {
  std::lock_guard guard(FLock);
  const auto it = FIndex.constFind(Key(dishId, mealCode));
  if (it == FIndex.constEnd()) return std::nullopt;
  return FItems[static_cast<size_t>(it.value())];
}

std::vector<TArrangeDishItem> TArrangeDishs::ReadItems(const TResultSet& rows) {
  const int cKey = rows.ColumnIndex(u"fKeyID"), cDish = rows.ColumnIndex(u"fDishID"),
            cMeal = rows.ColumnIndex(u"fMealCode"), cShow = rows.ColumnIndex(u"fDishShow"),
            cRank = rows.ColumnIndex(u"fDefRank"), cTime = rows.ColumnIndex(u"fupdatetime");
  std::vector<TArrangeDishItem> items;
  items.reserve(static_cast<size_t>(rows.RowCount()));
  // One moment for the whole read, so that all rows without an update time get the same value.
  const TDateTime now = NowDateTime();
  for (int r = 0; r < rows.RowCount(); ++r) {
    TArrangeDishItem a;
    a.KeyID = static_cast<int>(rows.Int(r, cKey));
    a.DishID = rows.Text(r, cDish);
    a.MealCode = rows.Text(r, cMeal);
    a.DishShow = static_cast<int>(rows.Int(r, cShow));
    a.DefRank = static_cast<int>(rows.Int(r, cRank));
    a.UpdateTime = rows.DateTime(r, cTime).value_or(now);
    items.push_back(std::move(a));
  }
  return items;
}

// On failure the rows already in memory stay as they were.
bool TArrangeDishs::LoadFromDB() {
  TPoolLease conn = Acquire();
  WriteLog(LOG_MSG, kArrangeQuery);
  TResultSet rows;
  if (!conn || !conn->SQLQuery(kArrangeQuery, rows)) {
    WriteLog(LOG_MSG, QStringLiteral("TArrangeDishs.LoadFromDB 查询失败"));
    return false;
  }
  conn.Release();
  SetItems(ReadItems(rows));
  return true;
}

bool TArrangeDishs::CheckSync(int& updated, int& added, int& deleted, bool* read) {
  updated = added = deleted = 0;
  if (read) *read = false;
  TPoolLease conn = Acquire();
  if (!conn) return false;
  WriteLog(LOG_MSG, kArrangeQuery);
  TResultSet rows;
  if (!conn->SQLQuery(kArrangeQuery, rows)) {
    WriteLog(LOG_MSG, QStringLiteral("TArrangeDishs.CheckSync 查询失败"));
    return false;
  }
  // The connection goes back to the pool before the rows are parsed and before FLock is taken, so
  // readers are not held up by the query.
  conn.Release();
  if (read) *read = true;
  std::vector<TArrangeDishItem> fresh = ReadItems(rows);

  std::lock_guard guard(FLock);
  // An empty table that was read successfully empties the memory too. The result is true only if
  // there was something to remove.
  if (fresh.empty()) {
    deleted = static_cast<int>(FItems.size());
    if (FItems.empty()) return false;
    Clear();
    return true;
  }
  // The merge works on copies. New rows are appended and changed rows replaced where they stand,
  // so the positions in `where` stay valid throughout the loop.
  std::vector<TArrangeDishItem> next = FItems;
  QHash<Key, int> where = FIndex;
  QSet<Key> present;
  present.reserve(static_cast<qsizetype>(fresh.size()));
  for (TArrangeDishItem& row : fresh) {
    const Key key(row.DishID, row.MealCode);
    present.insert(key);
    const auto it = where.constFind(key);
    if (it == where.constEnd()) {
      where.insert(key, static_cast<int>(next.size()));
      next.push_back(std::move(row));
      ++added;
    } else if (!SameForSync(next[static_cast<size_t>(it.value())], row)) {
      next[static_cast<size_t>(it.value())] = std::move(row);
      ++updated;
    }
  }
  bool result = false;
  std::vector<TArrangeDishItem> kept;
  // With no update, no addition and nothing to drop, the list and hash are left untouched.
  if (updated == 0 && added == 0 &&
      std::none_of(next.begin(), next.end(), [&](const TArrangeDishItem& item) {
        return item.DishID.isEmpty() || !present.contains(Key(item.DishID, item.MealCode));
      })) {
    return false;
  }
  kept.reserve(next.size());
  // Drops what the table no longer has. With A, B, C in memory and A, C, D in the table, D was
  // appended above and B goes here: added 1, deleted 1, result true. Rows without a dish id are
  // dropped and counted but do not make the result true. Updates and additions alone return false,
  // so a caller must look at the counts to notice them.
  for (TArrangeDishItem& a : next) {
    if (a.DishID.isEmpty() || !present.contains(Key(a.DishID, a.MealCode))) {
      if (!a.DishID.isEmpty()) result = true;
      ++deleted;
      continue;
    }
    kept.push_back(std::move(a));
  }
  SetItems(std::move(kept));
  return result;
}

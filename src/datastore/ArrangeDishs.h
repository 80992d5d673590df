#pragma once
// The dish arrangement per weekday and meal (T_B_Dish_AR), in the order of
// fDefRank. A row's key is its dish id and meal code together.

#include "datastore/ObjBase.h"

#include "Public/DateTimeUtils.h"

#include <QHash>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

struct TArrangeDishItem {
  QString DishID;
  QString MealCode;  // "<weekday 1..7>_<meal letter>"
  int DefRank = 0;
  int KeyID = 0;
  int DishShow = 0;
  TDateTime UpdateTime = 0;

  bool operator==(const TArrangeDishItem&) const = default;
};

class TArrangeDishs : public TObjBase {
 public:
  using TObjBase::TObjBase;

  void Clear() override;
  int Count() const;
  std::vector<TArrangeDishItem> Items() const;
  void SetItems(std::vector<TArrangeDishItem> items);

  bool LoadFromDB();
  // A copy of the first row (in load order) with that dish and meal code.
  std::optional<TArrangeDishItem> Find(const QString& dishId, const QString& mealCode) const;
  // True when a row left the table; `read` tells whether the table could be
  // read at all.
  bool CheckSync(int& updated, int& added, int& deleted, bool* read = nullptr);

 private:
  using Key = std::pair<QString, QString>;
  static QHash<Key, int> BuildIndex(const std::vector<TArrangeDishItem>& items);
  static std::vector<TArrangeDishItem> ReadItems(const TResultSet& rows);

  std::vector<TArrangeDishItem> FItems;
  QHash<Key, int> FIndex;
};

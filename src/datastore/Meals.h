#pragma once
// The meal periods (T_B_MealSet), loaded in the order of fMeal_Id.

#include "datastore/ObjBase.h"

#include "Public/DateTimeUtils.h"

#include <QString>

#include <optional>
#include <vector>

struct TMealItem {
  QString Code;  // fMeal_Id
  QString Name;  // fMeal_Name
  // Only the time of day counts.
  TDateTime dBegin = 0;
  TDateTime dEnd = 0;

  bool operator==(const TMealItem&) const = default;
};

// "<weekday>_<last character of the meal's Code>", the weekday 1 (Monday) to
// 7 (Sunday) of `day`.
QString MealCode(const TMealItem& meal, TDateTime day);

class TMeals : public TObjBase {
 public:
  using TObjBase::TObjBase;

  void Clear() override;
  int Count() const;
  std::optional<TMealItem> Item(int index) const;
  std::vector<TMealItem> Items() const;

  // Replaces the items by the table's rows; on failure they stay as they
  // were. `condition` is program text placed after the table name.
  bool LoadFromDB(const QString& condition = {});
  // The first meal whose period holds the time of day of `moment`, or, failing
  // that, the time one minute later (both bounds included).
  std::optional<TMealItem> FindByTime(TDateTime moment) const;

  // Tests and memory-only users.
  void SetItems(std::vector<TMealItem> items);

 private:
  std::vector<TMealItem> FItems;
};

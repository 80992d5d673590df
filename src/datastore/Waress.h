#pragma once
// The dish catalogue (T_B_Dish). The Guid is the recognition engine's food
// identifier; lookups by dish id and by Guid are hashed, since the checkout
// makes them for every recognised region.

#include "datastore/ObjBase.h"

#include "Public/DateTimeUtils.h"
#include "Public/Money.h"

#include <QHash>
#include <QString>

#include <optional>
#include <vector>

class TMeals;
class TArrangeDishs;

struct TwareItem {
  int KeyID = 0;
  QString DishID;
  QString DishName;
  QString DishUnit;
  Money DishPrice;
  QString BarCode;
  QString Remark;
  int local = 0;
  QString Picture;
  QString Guid;
  TDateTime UpdateTime = 0;

  bool operator==(const TwareItem&) const = default;
};

// The Guid of a dish whose fGuid is empty: the MD5 of the dish id's code
// page 936 bytes, 32 lower-case hex digits of which the first 28 are kept,
// grouped 8-4-4-4-8.
QString DishGuidFromID(const QString& dishId);

class Twaress : public TObjBase {
 public:
  enum FindMode { kByDishID = 0, kByDishName = 1, kByBarCode = 2, kByGuid = 3 };

  using TObjBase::TObjBase;

  void Clear() override;
  int Count() const;
  std::optional<TwareItem> Item(int index) const;
  std::vector<TwareItem> Items() const;
  void SetItems(std::vector<TwareItem> items);

  // Replaces the items by all rows of T_B_Dish; on failure they stay.
  bool LoadFromDB(const QString& condition = {});
  // A copy of the first dish in load order whose field equals `value`
  // exactly.
  std::optional<TwareItem> Find(const QString& value, int mode) const;
  // Brings the items in line with the table. True when a dish left the
  // table; `read` tells whether the table could be read at all.
  bool CheckSync(int& updated, int& added, int& deleted, bool* read = nullptr);

  // Fills this catalogue with copies of the dishes that the arrangement
  // lists for one meal today: `mealIndex` into the meals, or 255 for the
  // meal of the present time. The short forms use the run-time context's
  // meals, arrangement and catalogue.
  bool LoadMealDishes(int mealIndex);
  bool LoadMealDishes(int mealIndex, const TMeals& meals, const TArrangeDishs& arrange,
                      const Twaress& catalogue, TDateTime now);
  // Day selector 1 today, 2 tomorrow, other either; meal selector 0 the
  // meals 0 to 2, 1 to 3 one of them.
  bool LoadDishesByMeal(int daySelector, int mealSelector);
  bool LoadDishesByMeal(int daySelector, int mealSelector, const TMeals& meals,
                        const TArrangeDishs& arrange, const Twaress& catalogue, TDateTime now);

 private:
  struct Index {
    QHash<QString, int> byId, byName, byBarCode, byGuid;
  };
  static Index BuildIndex(const std::vector<TwareItem>& items);
  void Swap(std::vector<TwareItem>& items, Index& index);
  static std::vector<TwareItem> ReadItems(const TResultSet& rows);

  std::vector<TwareItem> FItems;
  Index FIndex;
};

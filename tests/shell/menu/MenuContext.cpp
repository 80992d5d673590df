/*
 * Attaches a data store to the run context, fills its SQLite database with meals, dishes and their
 * arrangement, and publishes the context through the global pointer. The rows are not in the
 * containers until Load is called.
 */
#include "MenuContext.h"

#include "datastore/DataStore.h"
#include "datastore/SQLConnPool.h"

MenuContext::MenuContext() {
  AttachDataStore(context);
  context.FPool->SetConnParam(SqliteParam());
  // An arrangement code is weekday and meal: "5_1" is Friday's lunch. So Friday has dishes 001 and
  // 002 for lunch and 003 for dinner.
  home.Exec({
      "insert into T_B_MealSet values ('1', '午餐', '1899-12-30 10:00:00.000', "
      "'1899-12-30 14:00:00.000')",
      "insert into T_B_MealSet values ('2', '晚餐', '1899-12-30 16:00:00.000', "
      "'1899-12-30 20:00:00.000')",
      "insert into T_B_Dish (fDishID, fDishName, fDishPrice, fGuid, fupdatetime) values "
      "('001', '红烧 肉', 12.5, 'g-001', '2024-03-01 08:00:00.700')",
      "insert into T_B_Dish (fDishID, fDishName, fDishPrice, fGuid, fupdatetime) values "
      "('002', '米饭', 1.5, 'g-002', '1970-01-01 08:00:00.700')",
      "insert into T_B_Dish (fDishID, fDishName, fDishPrice, fGuid, fupdatetime) values "
      "('003', '青菜', 3, 'g-003', '2024-03-01 08:00:00.000')",
      "insert into T_B_Dish_AR (fDishID, fMealCode, fDefRank) values ('001', '5_1', 1)",
      "insert into T_B_Dish_AR (fDishID, fMealCode, fDefRank) values ('002', '5_1', 2)",
      "insert into T_B_Dish_AR (fDishID, fMealCode, fDefRank) values ('003', '5_2', 3)",
      // Thursday's dinner is not Friday's.
      "insert into T_B_Dish_AR (fDishID, fMealCode, fDefRank) values ('001', '4_2', 4)",
  });
  AppRunClass = &context;
}

MenuContext::~MenuContext() {
  // Clears the pointer just when it still points here, so a context installed since then stays in
  // place.
  if (AppRunClass == &context) AppRunClass = nullptr;
}

TDateTime MenuContext::Friday() { return *EncodeDateTime({2024, 3, 1, 12, 0, 0, 0}); }

bool MenuContext::Load() { return context.LoadDataFromDB(); }

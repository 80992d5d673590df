/*
 * Exercises the in-memory lists of dishes, meals, arrangements, cards and tags, partly against a
 * scratch database and partly against hand-built items. Tests on the Containers fixture put rows
 * in with home.Exec, load a list through the shared pool, change or break the tables, and look at
 * the list again. Lookup and per-meal selection tests need no database: they fill the lists with
 * SetItems, the per-meal ones from the fixed Sunday menu in MenuData. Steps inside a sync test
 * depend on order, because CheckSync compares the table with what the previous load or sync left
 * in memory.
 */
#include "DbFixture.h"

#include "datastore/ArrangeDishs.h"
#include "datastore/BAWLists.h"
#include "datastore/Meals.h"
#include "datastore/Tags.h"
#include "datastore/Waress.h"

#include <gtest/gtest.h>

namespace {

// The last field is fixed at 0, so test times are whole seconds. The parts must form a real date,
// since value() is taken without a check.
TDateTime At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  return EncodeDateTime({y, mo, d, h, mi, s, 0}).value();
}

// The price and the time go into the SQL unquoted: time must bring its own quotes or be the bare
// word NULL, as two tests need. The other values sit inside quotes and are not escaped, so they
// must not contain a single quote. One multi-argument arg() call fills every place in a single
// pass, so a percent sign inside a name is not expanded again.
QString DishRow(const char* id, const char* name, const char* price, const char* bar,
                const char* guid, const char* time = "'2024-01-01 00:00:00.000'") {
  return QStringLiteral(
             "insert into T_B_Dish (fDishID, fDishName, fDishUnit, fDishPrice, "
             "fBarCode, fRemark, fLocal, fPicture, fGuid, fupdatetime) values "
             "('%1', '%2', '份', %3, '%4', 'r', 2, 'p.jpg', '%5', %6)")
      .arg(QLatin1String(id), QString::fromUtf8(name), QLatin1String(price), QLatin1String(bar),
           QLatin1String(guid), QLatin1String(time));
}

class Containers : public testing::Test {
 protected:
  // Must stay above pool: members are built in this order and destroyed in reverse, so the home
  // exists before MakePool() is called and outlives the fixture's hold on the pool.
  DbHome home;
  std::shared_ptr<TADOConnectionPool> pool = home.MakePool();
};

}  // namespace

// ---- dish catalogue ------------------------------------------------------

struct GuidCase {
  const char* dishId;
  const char* guid;
};
// Found by GoogleTest through argument lookup when it describes a parameter. Without it a failing
// case would show up as raw bytes.
void PrintTo(const GuidCase& c, std::ostream* os) { *os << c.guid; }
class DishGuid : public testing::TestWithParam<GuidCase> {};

// Digits have the same bytes in GBK and UTF-8, so the two numeric ids cannot tell the encodings
// apart. The Chinese id is the vector that fails if the guid is made from other bytes.
TEST_P(DishGuid, FromTheGbkBytesOfTheDishId) {
  EXPECT_EQ(DishGuidFromID(QString::fromUtf8(GetParam().dishId)), GetParam().guid);
}

INSTANTIATE_TEST_SUITE_P(Vectors, DishGuid,
                         testing::Values(GuidCase{"001", "dc5c7986-daef-50c1-e02a-b09b442e"},
                                         GuidCase{"1001", "b8c37e33-defd-e51c-f91e-1e03e516"},
                                         GuidCase{"红烧肉", "27975708-3bbb-edc8-d8d0-d962fd9f"}));

TEST_F(Containers, CatalogueLoadsEveryColumn) {
  // Row 001 has an empty guid and a NULL time to force both fallbacks; row 002 has both values and
  // must keep them.
  home.Exec({DishRow("001", "红烧肉", "12.5", "6901", "", "NULL"),
             DishRow("002", "青菜", "3.00", "", "g-2")});
  Twaress waress(pool);
  ASSERT_TRUE(waress.LoadFromDB());
  ASSERT_EQ(waress.Count(), 2);
  const TwareItem a = *waress.Item(0);
  EXPECT_EQ(a.DishID, "001");
  EXPECT_EQ(a.DishName, "红烧肉");
  EXPECT_EQ(a.DishUnit, "份");
  // Raw() counts ten-thousandths: 12.5 * 10000 = 125000.
  EXPECT_EQ(a.DishPrice.Raw(), 125000);
  EXPECT_EQ(a.BarCode, "6901");
  EXPECT_EQ(a.Remark, "r");
  EXPECT_EQ(a.local, 2);
  EXPECT_EQ(a.Picture, "p.jpg");
  // Same value as the DishGuid vector for "001", so an empty column is filled from the dish id.
  EXPECT_EQ(a.Guid, "dc5c7986-daef-50c1-e02a-b09b442e");  // fGuid empty
  // A TDateTime counts days, so 5.0 / 86400 allows five seconds between the load and this check.
  EXPECT_NEAR(a.UpdateTime, NowDateTime(), 5.0 / 86400);  // fupdatetime null
  EXPECT_GT(a.KeyID, 0);
  EXPECT_EQ(waress.Item(1)->Guid, "g-2");
  EXPECT_EQ(FormatDateTimeMs(waress.Item(1)->UpdateTime), "2024-01-01 00:00:00.000");
}

// Modes are 0 for the dish id, 1 for the name, 2 for the bar code and 3 for the guid. Another
// number, such as 4, finds nothing even if the value exists as a dish id.
struct FindCase {
  const char* name;
  int mode;
  const char* value;
  const char* dishId;  // "" for none
};
void PrintTo(const FindCase& c, std::ostream* os) { *os << c.name; }
class CatalogueFind : public testing::TestWithParam<FindCase> {};

TEST_P(CatalogueFind, FirstExactMatchInLoadOrder) {
  Twaress waress;
  // Dishes 001 and 002 share a name, so a search by name must settle on the earlier one. "Tofu"
  // and "G-B" are there for the lookups that differ in case alone and must miss.
  waress.SetItems({{1, "001", "米饭", "碗", Money::FromCents(100), "690", "", 0, "", "g-a", 0},
                   {2, "002", "米饭", "碗", Money::FromCents(200), "691", "", 0, "", "G-B", 0},
                   {3, "003", "Tofu", "份", Money::FromCents(300), "", "", 0, "", "g-c", 0}});
  const auto found = waress.Find(QString::fromUtf8(GetParam().value), GetParam().mode);
  // An empty expected id means that the search has to come back without a dish.
  if (*GetParam().dishId == 0) {
    EXPECT_FALSE(found.has_value());
  } else {
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->DishID, GetParam().dishId);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, CatalogueFind,
    testing::Values(FindCase{"dish_id", 0, "002", "002"}, FindCase{"name_first", 1, "米饭", "001"},
                    FindCase{"name_case_counts", 1, "tofu", ""},
                    FindCase{"bar_code", 2, "691", "002"}, FindCase{"guid", 3, "G-B", "002"},
                    FindCase{"guid_case_counts", 3, "g-b", ""},
                    FindCase{"unknown_id", 0, "009", ""}, FindCase{"unknown_mode", 4, "001", ""}));

TEST_F(Containers, AFailedLoadKeepsTheItems) {
  home.Exec({DishRow("001", "a", "1", "", "g")});
  Twaress waress(pool);
  ASSERT_TRUE(waress.LoadFromDB());
  // With the table gone the query itself fails. The old item must survive, so a load may replace
  // the list only once it has its rows.
  home.Exec({"drop table T_B_Dish"});
  DebugCapture debug;
  EXPECT_FALSE(waress.LoadFromDB());
  EXPECT_EQ(waress.Count(), 1);
  EXPECT_EQ(debug.Count(QStringLiteral("Twaress.LoadFromDB 查询失败")), 1);
  // A list built without a pool reports failure from LoadFromDB instead of needing a connection.
  Twaress noPool;
  EXPECT_FALSE(noPool.LoadFromDB());
}

TEST_F(Containers, CatalogueSyncCountsChangedAddedAndDroppedDishes) {
  home.Exec({DishRow("001", "a", "1", "", "g1"), DishRow("002", "b", "2", "", "g2"),
             DishRow("003", "c", "3", "", "g3")});
  Twaress waress(pool);
  ASSERT_TRUE(waress.LoadFromDB());
  // Starting at -1 shows that CheckSync writes all three counts even when there is nothing to
  // report.
  int u = -1, a = -1, d = -1;
  EXPECT_FALSE(waress.CheckSync(u, a, d));
  EXPECT_EQ(std::tie(u, a, d), std::make_tuple(0, 0, 0));

  // One change of each kind: 002 gets a new price, 001 goes and 004 arrives. The update leaves
  // fupdatetime as it is, so the price difference has to be noticed by itself.
  home.Exec({"update T_B_Dish set fDishPrice = 2.5 where fDishID = '002'",
             "delete from T_B_Dish where fDishID = '001'", DishRow("004", "d", "4", "", "g4")});
  EXPECT_TRUE(waress.CheckSync(u, a, d));
  EXPECT_EQ(std::tie(u, a, d), std::make_tuple(1, 1, 1));
  ASSERT_EQ(waress.Count(), 3);
  // The dropped dish must be gone from the search by id and from the one by guid.
  EXPECT_FALSE(waress.Find(QStringLiteral("001"), 0));
  EXPECT_FALSE(waress.Find(QStringLiteral("g1"), 3));
  // 2.5 becomes 25000 in ten-thousandths, so the changed row was taken over and not just counted.
  EXPECT_EQ(waress.Find(QStringLiteral("002"), 0)->DishPrice.Raw(), 25000);
  EXPECT_EQ(waress.Find(QStringLiteral("g4"), 3)->DishID, "004");
  EXPECT_EQ(waress.Item(2)->DishID, "004");  // new dishes go to the end

  // A fGuid change alone is not a change the re-sync looks at.
  home.Exec({"update T_B_Dish set fGuid = 'other' where fDishID = '003'"});
  EXPECT_FALSE(waress.CheckSync(u, a, d));
  EXPECT_EQ(u, 0);

  // Dishes 002, 003 and 004 are left at this point, which gives the three drops expected below.
  home.Exec({"delete from T_B_Dish"});
  EXPECT_TRUE(waress.CheckSync(u, a, d));
  EXPECT_EQ(std::tie(u, a, d), std::make_tuple(0, 0, 3));
  EXPECT_EQ(waress.Count(), 0);
  // The counts belong to a single call: with list and table both empty, d falls from 3 back to 0.
  EXPECT_FALSE(waress.CheckSync(u, a, d));
  EXPECT_EQ(d, 0);
}

// A NULL fupdatetime is filled with the current time at each read, so the fresh row differs from
// the one in memory although the table did not change. The result still is false with u at 1, so a
// caller that wants to know about updates has to look at u as well.
TEST_F(Containers, ADishWithoutUpdateTimeCountsAsUpdatedAtEverySync) {
  home.Exec({DishRow("001", "a", "1", "", "g1", "NULL"), DishRow("002", "b", "2", "", "g2")});
  Twaress waress(pool);
  ASSERT_TRUE(waress.LoadFromDB());
  for (int round = 0; round < 2; ++round) {
    // Lets the clock move on, so that the time filled in now cannot equal the one filled in at the
    // previous read.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    int u = 0, a = 0, d = 0;
    EXPECT_FALSE(waress.CheckSync(u, a, d));
    EXPECT_EQ(std::tie(u, a, d), std::make_tuple(1, 0, 0)) << round;
  }
}

TEST_F(Containers, AFailedSyncKeepsTheItems) {
  home.Exec({DishRow("001", "a", "1", "", "g1")});
  Twaress waress(pool);
  ASSERT_TRUE(waress.LoadFromDB());
  home.Exec({"drop table T_B_Dish"});
  int u, a, d;
  // False is also the answer when nothing was added or dropped, so the result alone does not tell
  // a failed sync from a quiet one.
  EXPECT_FALSE(waress.CheckSync(u, a, d));
  EXPECT_EQ(waress.Count(), 1);
}

// ---- meals and arrangement ----------------------------------------------

namespace {
// 1899-12-30 is day zero of TDateTime, so these values are plain fractions of a day: 11:00 is 11 /
// 24, about 0.458. The code doubles as the name.
TMealItem Meal(const char* code, int bh, int bm, int bs, int eh, int em, int es) {
  return {QString::fromLatin1(code), QString::fromLatin1(code), At(1899, 12, 30, bh, bm, bs),
          At(1899, 12, 30, eh, em, es)};
}
}  // namespace

TEST_F(Containers, MealsLoadInCodeOrder) {
  // The later code goes in first, so plain insertion order would fail the checks below. The values
  // are positional and follow the column order of T_B_MealSet.
  home.Exec(
      {"insert into T_B_MealSet values ('2B', '午餐', '1899-12-30 11:00:00.000', "
       "'1899-12-30 13:00:00.000')",
       "insert into T_B_MealSet values ('1A', '早餐', '1899-12-30 06:00:00.000', "
       "'1899-12-30 09:00:00.000')"});
  TMeals meals(pool);
  ASSERT_TRUE(meals.LoadFromDB());
  ASSERT_EQ(meals.Count(), 2);
  EXPECT_EQ(meals.Item(0)->Code, "1A");
  EXPECT_EQ(meals.Item(1)->Name, "午餐");
  EXPECT_EQ(FormatDateTimeMs(meals.Item(1)->dBegin), "1899-12-30 11:00:00.000");
}

struct TimeCase {
  const char* name;
  int h, m, s;
  const char* code;  // "" for none
};
void PrintTo(const TimeCase& c, std::ostream* os) { *os << c.name; }
class MealByTime : public testing::TestWithParam<TimeCase> {};

// Both bounds of a meal belong to it. If a moment falls inside no meal, the moment one minute
// later counts too, and that minute may run past midnight.
TEST_P(MealByTime, BoundsAndTheMinuteAhead) {
  TMeals meals;
  meals.SetItems(
      {Meal("1A", 6, 0, 0, 9, 0, 0), Meal("2B", 11, 0, 0, 13, 0, 0), Meal("4D", 0, 0, 0, 2, 0, 0)});
  const auto& c = GetParam();
  // The day does not count, only the time of day.
  const auto meal = meals.FindByTime(At(2024, 3, 5, c.h, c.m, c.s));
  if (*c.code == 0) {
    EXPECT_FALSE(meal.has_value());
  } else {
    ASSERT_TRUE(meal.has_value());
    EXPECT_EQ(meal->Code, c.code);
  }
}

// Worked against 2B, 11:00 to 13:00: 10:59:00 plus a minute is 11:00:00 and just fits, while
// 10:58:59 reaches 10:59:59 and misses. 13:00:01 is past the end, and a minute more does not help.
// 23:59:30 wraps round to 00:00:30, inside 4D.
INSTANTIATE_TEST_SUITE_P(Moments, MealByTime,
                         testing::Values(TimeCase{"at_begin", 11, 0, 0, "2B"},
                                         TimeCase{"at_end", 13, 0, 0, "2B"},
                                         TimeCase{"half_a_minute_before", 10, 59, 30, "2B"},
                                         TimeCase{"a_minute_before", 10, 59, 0, "2B"},
                                         TimeCase{"just_over_a_minute_before", 10, 58, 59, ""},
                                         TimeCase{"after_end", 13, 0, 1, ""},
                                         TimeCase{"before_midnight", 23, 59, 30, "4D"},
                                         TimeCase{"breakfast", 7, 0, 0, "1A"}));

// The code is the weekday, an underscore and the last letter of the meal's own code. Monday is 1
// and Sunday 7, so the day after 7_B is 1_B and not 8_B. A meal with an empty code leaves nothing
// after the underscore.
TEST(MealCode, WeekdayAndLastLetterAcrossASunday) {
  const TMealItem lunch = Meal("2B", 11, 0, 0, 13, 0, 0);
  const TDateTime sunday = At(2024, 3, 10, 12);
  EXPECT_EQ(MealCode(lunch, sunday), "7_B");
  EXPECT_EQ(MealCode(lunch, sunday + 1), "1_B");
  EXPECT_EQ(MealCode(lunch, At(2024, 3, 6)), "3_B");
  EXPECT_EQ(MealCode(TMealItem{}, sunday), "7_");
}

TEST_F(Containers, ArrangementLoadsFindsAndSyncs) {
  // Dish 001 stands under two meal codes, so a row is identified by dish and meal code together.
  // Ranks are inserted as 2, 1, 3 to show that loading sorts by them.
  home.Exec(
      {"insert into T_B_Dish_AR (fDishID, fMealCode, fDefRank, fDishShow, fupdatetime) "
       "values ('001', '1_B', 2, 1, '2024-01-01 00:00:00.000')",
       "insert into T_B_Dish_AR (fDishID, fMealCode, fDefRank, fDishShow, fupdatetime) "
       "values ('002', '1_B', 1, 1, '2024-01-01 00:00:00.000')",
       "insert into T_B_Dish_AR (fDishID, fMealCode, fDefRank, fDishShow, fupdatetime) "
       "values ('001', '2_B', 3, 0, '2024-01-01 00:00:00.000')"});
  TArrangeDishs arrange(pool);
  ASSERT_TRUE(arrange.LoadFromDB());
  ASSERT_EQ(arrange.Count(), 3);
  EXPECT_EQ(arrange.Items().front().DishID, "002");  // by fDefRank
  EXPECT_EQ(arrange.Find(QStringLiteral("001"), QStringLiteral("2_B"))->DefRank, 3);
  EXPECT_FALSE(arrange.Find(QStringLiteral("002"), QStringLiteral("2_B")));

  // The row 001 / 2_B changes, 002 / 1_B goes and 003 / 3_B arrives, which makes one of each
  // count.
  home.Exec({"update T_B_Dish_AR set fDishShow = 1 where fMealCode = '2_B'",
             "delete from T_B_Dish_AR where fDishID = '002'",
             "insert into T_B_Dish_AR (fDishID, fMealCode, fDefRank, fDishShow, fupdatetime) "
             "values ('003', '3_B', 9, 1, '2024-01-01 00:00:00.000')"});
  int u, a, d;
  EXPECT_TRUE(arrange.CheckSync(u, a, d));
  EXPECT_EQ(std::tie(u, a, d), std::make_tuple(1, 1, 1));
  EXPECT_EQ(arrange.Find(QStringLiteral("001"), QStringLiteral("2_B"))->DishShow, 1);
  EXPECT_FALSE(arrange.Find(QStringLiteral("002"), QStringLiteral("1_B")));

  // After the first sync the list holds 001 twice and 003 once, hence three drops.
  home.Exec({"delete from T_B_Dish_AR"});
  EXPECT_TRUE(arrange.CheckSync(u, a, d));
  EXPECT_EQ(d, 3);
  EXPECT_EQ(arrange.Count(), 0);
}

// ---- dishes per meal -------------------------------------------------------

namespace {

// A small menu around a fixed Sunday noon. Noon lies inside meal 2B, so the current meal is known,
// and Sunday makes tomorrow cross from day 7 to day 1.
struct MenuData {
  TMeals meals;
  TArrangeDishs arrange;
  Twaress catalogue;
  // Sunday 2024-03-10, 12:00.
  TDateTime now = At(2024, 3, 10, 12);

  explicit MenuData(int mealCount = 3) {
    std::vector<TMealItem> m = {Meal("1A", 6, 0, 0, 9, 0, 0), Meal("2B", 11, 0, 0, 13, 0, 0),
                                Meal("3C", 17, 0, 0, 19, 0, 0)};
    // Cuts meals off the end: 2 keeps breakfast and lunch, so supper becomes a missing meal.
    // Counts above 3 would append blank meals.
    m.resize(static_cast<size_t>(mealCount));
    meals.SetItems(m);
    std::vector<TwareItem> dishes;
    for (const char* id : {"d1", "d2", "d3", "d4", "d5"}) {
      TwareItem w;
      w.DishID = QString::fromLatin1(id);
      w.DishName = QStringLiteral("name-") + w.DishID;
      dishes.push_back(w);
    }
    catalogue.SetItems(dishes);
    // The rows built with this cover the edge cases: d2 appears twice under 7_B, d9 has no entry
    // in the catalogue, and the 6_B row belongs to Saturday, so neither today nor tomorrow may
    // pick it up.
    auto row = [](const char* dish, const char* code) {
      TArrangeDishItem a;
      a.DishID = QString::fromLatin1(dish);
      a.MealCode = QString::fromLatin1(code);
      return a;
    };
    // Today is day 7, tomorrow day 1.
    arrange.SetItems({row("d2", "7_B"), row("d1", "7_B"), row("d2", "7_B"), row("d9", "7_B"),
                      row("d3", "1_B"), row("d4", "7_A"), row("d5", "1_C"), row("d1", "6_B")});
  }
};

QStringList Ids(const Twaress& w) {
  QStringList ids;
  for (const TwareItem& item : w.Items()) ids << item.DishID;
  return ids;
}

}  // namespace

TEST(MealDishes, TodaysArrangementOfOneMeal) {
  MenuData data;
  Twaress target;
  // The meal number counts from zero here, so 1 is "2B" and the rows wanted are those with code
  // 7_B.
  ASSERT_TRUE(target.LoadMealDishes(1, data.meals, data.arrange, data.catalogue, data.now));
  // Row order, no repeats, a dish missing from the catalogue skipped.
  EXPECT_EQ(Ids(target), (QStringList{"d2", "d1"}));
  EXPECT_EQ(target.Find(QStringLiteral("d1"), 0)->DishName, "name-d1");
  // 255 stands for the meal going on at the given time. Noon is in 2B again, and the equal result
  // shows that the target is refilled, not appended to.
  ASSERT_TRUE(target.LoadMealDishes(255, data.meals, data.arrange, data.catalogue, data.now));
  EXPECT_EQ(Ids(target), (QStringList{"d2", "d1"}));
}

TEST(MealDishes, AMealThatDoesNotExistLeavesTheTargetAlone) {
  MenuData data(2);
  Twaress target;
  ASSERT_TRUE(target.LoadMealDishes(0, data.meals, data.arrange, data.catalogue, data.now));
  EXPECT_EQ(Ids(target), (QStringList{"d4"}));
  // Index 2 is past the two meals. The target keeps d4 from the call before, so it must not be
  // cleared until the meal has been found.
  EXPECT_FALSE(target.LoadMealDishes(2, data.meals, data.arrange, data.catalogue, data.now));
  EXPECT_EQ(Ids(target), (QStringList{"d4"}));
  // No meal at three in the morning.
  EXPECT_FALSE(
      target.LoadMealDishes(255, data.meals, data.arrange, data.catalogue, At(2024, 3, 10, 3)));
}

// Day 1 is today, 2 is tomorrow and 0 is both. Meal 0 is all meals and otherwise counts from one,
// unlike the index of LoadMealDishes, so lunch is 2 here and 1 there. The expected ids are checked
// for failing cases too.
struct ByMealCase {
  const char* name;
  int day, meal, mealCount;
  bool emptyArrangement;
  bool result;
  QStringList ids;
};
void PrintTo(const ByMealCase& c, std::ostream* os) { *os << c.name; }
class DishesByMeal : public testing::TestWithParam<ByMealCase> {};

TEST_P(DishesByMeal, Selectors) {
  const auto& c = GetParam();
  MenuData data(c.mealCount);
  if (c.emptyArrangement) data.arrange.Clear();
  Twaress target;
  // Starts with one blank dish, so a case that expects no ids proves the old content was removed,
  // even when the call reports failure. LoadMealDishes, in contrast, leaves its target alone on
  // failure.
  target.SetItems({TwareItem{}});
  EXPECT_EQ(
      target.LoadDishesByMeal(c.day, c.meal, data.meals, data.arrange, data.catalogue, data.now),
      c.result);
  EXPECT_EQ(Ids(target), c.ids);
}

// For all meals on both days, 7_A gives d4, 7_B gives d2 and d1, 1_B gives d3 and 1_C gives d5.
// With supper missing the result is false, yet the four dishes already found stay. An empty
// arrangement is a success when all meals are asked for, but a failure for the single meal.
INSTANTIATE_TEST_SUITE_P(
    Matrix, DishesByMeal,
    testing::Values(
        ByMealCase{"all_meals_both_days", 0, 0, 3, false, true, {"d4", "d2", "d1", "d3", "d5"}},
        ByMealCase{"lunch_today", 1, 2, 3, false, true, {"d2", "d1"}},
        ByMealCase{"lunch_tomorrow", 2, 2, 3, false, true, {"d3"}},
        ByMealCase{"lunch_either_day", 0, 2, 3, false, true, {"d2", "d1", "d3"}},
        ByMealCase{"all_meals_tomorrow", 2, 0, 3, false, true, {"d3", "d5"}},
        ByMealCase{"supper_tomorrow", 2, 3, 3, false, true, {"d5"}},
        ByMealCase{"breakfast_today", 1, 1, 3, false, true, {"d4"}},
        ByMealCase{"walk_stops_at_missing_meal", 0, 0, 2, false, false, {"d4", "d2", "d1", "d3"}},
        ByMealCase{"missing_meal", 1, 3, 2, false, false, {}},
        ByMealCase{"empty_arrangement_all", 0, 0, 3, true, true, {}},
        ByMealCase{"empty_arrangement_one", 1, 1, 3, true, false, {}}));

// ---- card lists ------------------------------------------------------------

TEST_F(Containers, CardListsLoadAndFind) {
  home.Exec(
      {"insert into T_B_BAWList (fKey, fCardNo, fSign, fClass, fUpload) "
       "values ('k1', '12345', 1, 0, 0)",
       "insert into T_B_BAWList (fKey, fCardNo, fSign, fClass, fUpload) "
       "values ('77', '1111111', 2, 1, 1)"});
  TBAWLists cards(pool);
  ASSERT_TRUE(cards.LoadFromDB());
  ASSERT_EQ(cards.Count(), 2);
  // Mode 1 searches the key, 2 the card number, 3 fSign, 4 fClass and 5 fUpload; 6 is unknown.
  // Keys and card numbers compare as numbers: leading zeros do not matter, so "077" finds key 77,
  // and a leading blank is accepted for a card. Text with letters, an empty value and a number too
  // large for 64 bits find nothing.
  struct {
    const char* value;
    int mode;
    const char* card;
  } cases[] = {{"00012345", 2, "12345"},
               {" 12345", 2, "12345"},
               {"abc", 2, ""},
               {"12a", 2, ""},
               {"", 2, ""},
               {"99999999999999999999", 2, ""},
               {"077", 1, "1111111"},
               {"2", 3, "1111111"},
               {"1", 4, "1111111"},
               {"0", 5, "12345"},
               {"1", 6, ""}};
  for (const auto& c : cases) {
    const auto found = cards.Find(QString::fromLatin1(c.value), c.mode);
    // A null QString equals an empty one in Qt, so a miss matches the cases whose card is "".
    EXPECT_EQ(found ? found->CardNo : QString(), QString::fromLatin1(c.card))
        << c.value << " mode " << c.mode;
  }
  // The table hands out the code, so the test takes it from the loaded card instead of assuming a
  // number.
  const int code = cards.Items().front().Code;
  EXPECT_EQ(cards.Find(QString::number(code), 0)->Key, "k1");
}

TEST_F(Containers, AddingACardStoresItOnceAndTakesItsIdentity) {
  TBAWLists cards(pool);
  // The leading 0 is the code, which is not known before the insert. Add writes the table's
  // identity back into the caller's item.
  TBAWListItem card{0, QStringLiteral("k"), QStringLiteral("5001"), 1, 1, 0};
  ASSERT_TRUE(cards.Add(card));
  EXPECT_EQ(QString::number(card.Code),
            home.Scalar(QStringLiteral("select fCode from T_B_BAWList where fCardNo = '5001'")));
  EXPECT_EQ(cards.Count(), 1);
  EXPECT_EQ(cards.Items().front(), card);

  // Already in the table: the table's identity, and no second entry.
  TBAWListItem again{0, QStringLiteral("k2"), QStringLiteral("5001"), 1, 0, 0};
  ASSERT_TRUE(cards.Add(again));
  EXPECT_EQ(again.Code, card.Code);
  EXPECT_EQ(cards.Count(), 1);
  // The entry in memory is replaced by the new item, although the card number and identity stay
  // the same.
  EXPECT_EQ(cards.Items().front().Key, "k2");
  EXPECT_EQ(home.Scalar(QStringLiteral("select count(*) from T_B_BAWList")), "1");

  // This item still has key "k" while the list now holds "k2", so deletion cannot depend on the
  // whole item being equal.
  ASSERT_TRUE(cards.Delete(card));
  EXPECT_EQ(cards.Count(), 0);
  EXPECT_EQ(home.Scalar(QStringLiteral("select count(*) from T_B_BAWList")), "0");
  // The row is already gone, and deleting nothing counts as a failure.
  EXPECT_FALSE(cards.Delete(card));
}

TEST_F(Containers, ARefusedCardChangesNoMemory) {
  TBAWLists cards(pool);
  // The trigger makes SQLite abort the insert while the table stays readable. The list and the
  // card's code may change only after the database has accepted the row.
  home.Exec(
      {"create trigger refuse before insert on T_B_BAWList "
       "begin select raise(abort, 'refused'); end"});
  TBAWListItem card{0, QStringLiteral("k"), QStringLiteral("5002"), 0, 0, 0};
  EXPECT_FALSE(cards.Add(card));
  EXPECT_EQ(cards.Count(), 0);
  EXPECT_EQ(card.Code, 0);

  TBAWLists unconnected;
  EXPECT_FALSE(unconnected.Add(card));
  EXPECT_EQ(unconnected.Count(), 0);
}

TEST_F(Containers, AFailedDeleteKeepsTheCard) {
  TBAWLists cards(pool);
  TBAWListItem card{0, QStringLiteral("k"), QStringLiteral("5003"), 0, 0, 0};
  ASSERT_TRUE(cards.Add(card));
  // Set up after Add, so the card is in both places when the delete is aborted. The list must not
  // lose a card that the table still has.
  home.Exec(
      {"create trigger keep before delete on T_B_BAWList "
       "begin select raise(abort, 'kept'); end"});
  EXPECT_FALSE(cards.Delete(card));
  EXPECT_EQ(cards.Count(), 1);
}

// ---- tags --------------------------------------------------------------------

TEST(RfidLink, OnlyZeroAndOneMeanReleased) {
  // The text is compared exactly and not as a number: "01", "00" and " 0" would all parse to 0 or
  // 1 but do not mean released.
  for (const char* ok : {"0", "1"}) EXPECT_TRUE(RfidLinkReleased(QString::fromLatin1(ok))) << ok;
  for (const char* bad : {"", "2", "3", "01", " 0", "00", "10"}) {
    EXPECT_FALSE(RfidLinkReleased(QString::fromLatin1(bad))) << bad;
  }
}

TEST_F(Containers, ReleasingATagClearsItsLinkAndDropsItFromTheList) {
  // Only E001 gets a row. E002 below exists in memory alone, which is the case of a tag with no
  // link to clear.
  home.Exec(
      {"insert into T_B_RfidTag (fUID, fDishID, fUnitPrice, fMeasure, fTotalPrice) "
       "values ('E001', '001', 12.5, 1, 12.5)"});
  TTags tags(pool);
  tags.Add({1, 1, QStringLiteral("E001"), QStringLiteral("001"), Money::FromCents(1250),
            Money::FromYuan(1), Money::FromCents(1250)});
  tags.Add({2, 1, QStringLiteral("E002"), QStringLiteral("002"), {}, {}, {}});
  // An empty UID is refused before the two real releases, and both tags have to stay in the list.
  EXPECT_FALSE(tags.ReleaseTag(QString()));
  ASSERT_TRUE(tags.ReleaseTag(QStringLiteral("E001")));
  // In SQL, joining with NULL gives NULL, so "/0" shows that the dish id was set to empty text and
  // the price to 0. The row itself remains.
  EXPECT_EQ(home.Scalar(QStringLiteral("select fDishID || '/' || fUnitPrice from T_B_RfidTag")),
            "/0");
  EXPECT_FALSE(tags.FindByUID(QStringLiteral("E001")));
  // Nothing linked under this UID: the tag is free, which counts as done.
  ASSERT_TRUE(tags.ReleaseTag(QStringLiteral("E002")));
  EXPECT_EQ(tags.Count(), 0);
}

TEST_F(Containers, AFailedReleaseKeepsTheTag) {
  TTags tags(pool);
  tags.Add({1, 1, QStringLiteral("E009"), QStringLiteral("009"), {}, {}, {}});
  // With the table dropped the release cannot be stored, so the tag must stay listed. A list
  // without a pool behaves the same way below.
  home.Exec({"drop table T_B_RfidTag"});
  EXPECT_FALSE(tags.ReleaseTag(QStringLiteral("E009")));
  EXPECT_TRUE(tags.FindByUID(QStringLiteral("E009")));
  TTags unconnected;
  unconnected.Add({1, 1, QStringLiteral("E009"), {}, {}, {}, {}});
  EXPECT_FALSE(unconnected.ReleaseTag(QStringLiteral("E009")));
  EXPECT_EQ(unconnected.Count(), 1);
}

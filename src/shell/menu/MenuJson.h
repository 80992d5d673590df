#pragma once
// The dish menu the recognition engine fetches from "/getmenu": the dishes
// arranged for today, meal by meal, in the member order the engine reads.

#include "Public/DateTimeUtils.h"
#include "Public/Money.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>
#include <vector>

// One dish as the menu lists it.
struct TMenuDish {
  QString Guid;  // the engine's food identifier
  QString DishName;
  Money DishPrice;
  TDateTime UpdateTime = 0;
};

// Fills `dishes` with the dishes arranged today for the meal at `mealIndex`
// (0 to 2) of the meal table; false when there is no such meal.
using TMealDishLoader = std::function<bool(int mealIndex, std::vector<TMenuDish>& dishes)>;

// The reply to the engine's request `body` (UTF-8): false for an empty body
// or one that is not well-formed JSON; otherwise `reply` is
// {"head":{"code":0,"msg":"ok"},"body":[...]} in UTF-8, with one element per
// dish of meals 1 to 3 and every blank taken out, as the engine has always
// been served. `today` gives the serve date. Logs the reply and the count.
bool BuildMenuJson(QByteArrayView body, const TMealDishLoader& loadMeal, TDateTime today,
                   QByteArray& reply);

// The three steps of BuildMenuJson, for a caller that keeps the menu.
// The engine's request only has to be JSON; the menu does not depend on it.
bool MenuRequestValid(QByteArrayView body);
// The menu text; returns the number of dishes in it.
int BuildMenuText(const TMealDishLoader& loadMeal, TDateTime today, QByteArray& reply);
void LogMenuText(const QByteArray& reply);
void LogMenuCount(int dishes);

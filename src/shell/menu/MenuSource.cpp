/*
 * Produces the engine's menu text from the run-time context and keeps the last result, so that
 * repeated requests need not walk the dishes again. A request passes the JSON check, then takes
 * the kept text or builds a new one under the build lock; its dish count is logged either way. A
 * change to the data touches no menu object: it raises a shared counter that the kept text is
 * compared with.
 */
#include "shell/menu/MenuSource.h"

#include "Public/AppRunClass.h"
#include "datastore/ArrangeDishs.h"
#include "datastore/Meals.h"
#include "datastore/Waress.h"
#include "shell/menu/MenuJson.h"

#include <atomic>
#include <memory>

namespace {

std::atomic<uint64_t> gGeneration{0};

// The number of the date's midnight, so 08:00 and 20:00 of one day compare equal.
int DayOf(TDateTime now) {
  const TDateParts p = DecodeDateTime(now);
  return static_cast<int>(*EncodeDateTime({p.year, p.month, p.day}));
}

int BuildFromContext(TAppRunClass* context, TDateTime now, QByteArray& reply) {
  // These shared pointers keep the containers alive until the build ends. With a null context they
  // stay empty, the loader refuses each meal and the menu lists no dishes.
  std::shared_ptr<TMeals> meals;
  std::shared_ptr<TArrangeDishs> arrange;
  std::shared_ptr<Twaress> catalogue;
  if (context) {
    meals = context->FMeals;
    arrange = context->FArrangeDishs;
    catalogue = context->FWaress;
  }
  const TMealDishLoader loader = [&](int mealIndex, std::vector<TMenuDish>& out) {
    if (!meals || !arrange || !catalogue) return false;
    // A catalogue of the request's own, as the dish list screens make theirs.
    Twaress mealDishes;
    if (!mealDishes.LoadMealDishes(mealIndex, *meals, *arrange, *catalogue, now)) return false;
    const std::vector<TwareItem> items = mealDishes.Items();
    out.reserve(items.size());
    // Filled by position, so this depends on the member order of TMenuDish.
    for (const TwareItem& w : items) out.push_back({w.Guid, w.DishName, w.DishPrice, w.UpdateTime});
    return true;
  };
  return BuildMenuText(loader, now, reply);
}

}  // namespace

void MenuDataChanged() { gGeneration.fetch_add(1); }

bool BuildContextMenuJson(QByteArrayView body, QByteArray& reply, TDateTime now) {
  reply.clear();
  if (!MenuRequestValid(body)) return false;
  const int dishes = BuildFromContext(AppRunClass, now, reply);
  LogMenuText(reply);
  LogMenuCount(dishes);
  return true;
}

TContextMenu::TState TContextMenu::Check(TAppRunClass* context, int day,
                                         uint64_t generation) const {
  if (!kept_.valid || kept_.context != context || kept_.day != day ||
      kept_.generation != generation)
    return TState::Wrong;
  // Built 999 ms ago is Fresh, 1000 ms ago is Old.
  return Clock::now() - kept_.built < kMaxAge ? TState::Fresh : TState::Old;
}

bool TContextMenu::Menu(TAppRunClass* context, TDateTime now, QByteArray& reply, int& dishes) {
  const int day = DayOf(now);
  // Read before the build: a change that arrives during it leaves the result under the older
  // number, and the next request rejects it.
  const uint64_t generation = gGeneration.load();
  // Declared ahead of the guards and so released last: kept_ already holds the new menu when a
  // waiting request gets in. Under keptLock_ it is only tried, since a builder takes the two locks
  // in the opposite order and blocking here could deadlock.
  std::unique_lock build(buildLock_, std::defer_lock);
  {
    std::lock_guard guard(keptLock_);
    const TState state = Check(context, day, generation);
    // A menu only a little old is still given out while another request
    // builds the next one.
    if (state == TState::Fresh || (state == TState::Old && !build.try_lock())) {
      reply = kept_.reply;
      dishes = kept_.dishes;
      return false;
    }
  }
  if (!build.owns_lock()) build.lock();
  {
    // Another request may have built it while this one waited.
    std::lock_guard guard(keptLock_);
    if (Check(context, day, generation) == TState::Fresh) {
      reply = kept_.reply;
      dishes = kept_.dishes;
      return false;
    }
  }
  // Age counts from before the data is read, so a build of 300 ms leaves 700 ms of freshness.
  const Clock::time_point started = Clock::now();
  dishes = BuildFromContext(context, now, reply);
  std::lock_guard guard(keptLock_);
  kept_ = {reply, dishes, context, day, generation, started, true};
  return true;
}

bool TContextMenu::Reply(QByteArrayView body, QByteArray& reply, TDateTime now) {
  reply.clear();
  if (!MenuRequestValid(body)) return false;
  int dishes = 0;
  if (Menu(AppRunClass, now, reply, dishes)) LogMenuText(reply);
  LogMenuCount(dishes);
  return true;
}

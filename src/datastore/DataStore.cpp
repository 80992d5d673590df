/*
 * Builds one connection pool, shares it among the containers and installs the two hooks through
 * which the context reaches them. Connection parameters go through the first hook into the pool,
 * so a container meets a new server at its next lease. The second hook runs the load, in which the
 * containers lease their connections themselves, one step after the other.
 */
#include "datastore/DataStore.h"

#include "Public/AppRunClass.h"
#include "Public/LogUtils.h"
#include "datastore/ArrangeDishs.h"
#include "datastore/BAWLists.h"
#include "datastore/Meals.h"
#include "datastore/RecordStore.h"
#include "datastore/SQLConnPool.h"
#include "datastore/Tags.h"
#include "datastore/Waress.h"

void AttachDataStore(TAppRunClass& context) {
  auto pool = std::make_shared<TADOConnectionPool>(3);
  context.FPool = pool;
  context.FMeals = std::make_shared<TMeals>(pool);
  context.FWaress = std::make_shared<Twaress>(pool);
  context.FTags = std::make_shared<TTags>(pool);
  context.FDefaultWaress = std::make_shared<TDefaultWaress>(pool);
  context.FArrangeDishs = std::make_shared<TArrangeDishs>(pool);
  context.FBAWLists = std::make_shared<TBAWLists>(pool);
  // Needs context.FPool, set above: the trade and detail containers are made from it.
  AttachRecordStore(context);

  TDataStoreHooks hooks;
  // The hook lives on in the context, so it holds the pool weakly: it does not keep the pool
  // alive, and once the pool is gone a call does nothing.
  std::weak_ptr<TADOConnectionPool> weak = pool;
  hooks.assignConnParam = [weak](const TSQLConnParam& param) {
    if (auto p = weak.lock()) p->SetConnParam(param);
  };
  hooks.loadDataFromDB = [&context] { return LoadDataFromDB(context); };
  context.SetDataStoreHooks(std::move(hooks));
  // Parameters handed over before the data store was attached still count.
  const TSQLConnParam param = context.ConnParam();
  if (!param.Provider.isEmpty()) pool->SetConnParam(param);
}

bool LoadDataFromDB(TAppRunClass& context) {
  if (!context.FMeals || !context.FBAWLists || !context.FWaress || !context.FArrangeDishs) {
    return false;
  }
  // Only the arrangement decides the start-up; the others run on empty lists
  // when they fail, which must not go unnoticed: the card lists are loaded
  // again by the re-sync.
  WriteLog(LOG_MSG, QStringLiteral(" FMeals.LoadFromDB"));
  const bool meals = context.FMeals->LoadFromDB();
  if (!meals) WriteLog(LOG_ERROR, QStringLiteral(" FMeals.LoadFromDB 失败：没有餐别"));
  // An empty meal table still counts as loaded, since LoadFromDB returns false only when the query
  // fails.
  if (meals) {
    WriteLog(LOG_MSG, QStringLiteral(" FBAWLists.LoadFromDB"));
    if (!context.FBAWLists->LoadFromDB()) {
      WriteLog(LOG_ERROR, QStringLiteral(" FBAWLists.LoadFromDB 失败：黑白名单未加载"));
    }
  } else {
    WriteLog(LOG_ERROR, QStringLiteral(" FBAWLists.LoadFromDB 未执行：黑白名单未加载"));
  }
  WriteLog(LOG_MSG, QStringLiteral(" FWaress.LoadFromDB"));
  if (!context.FWaress->LoadFromDB()) {
    WriteLog(LOG_ERROR, QStringLiteral(" FWaress.LoadFromDB 失败：没有菜品"));
  }
  WriteLog(LOG_MSG, QStringLiteral(" FArrangeDishs.LoadFromDB"));
  return context.FArrangeDishs->LoadFromDB();
}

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
  AttachRecordStore(context);

  TDataStoreHooks hooks;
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
  WriteLog(LOG_MSG, QStringLiteral(" FMeals.LoadFromDB"));
  const bool meals = context.FMeals->LoadFromDB();
  if (meals) {
    WriteLog(LOG_MSG, QStringLiteral(" FBAWLists.LoadFromDB"));
    context.FBAWLists->LoadFromDB();
  }
  WriteLog(LOG_MSG, QStringLiteral(" FWaress.LoadFromDB"));
  context.FWaress->LoadFromDB();
  WriteLog(LOG_MSG, QStringLiteral(" FArrangeDishs.LoadFromDB"));
  return context.FArrangeDishs->LoadFromDB();
}

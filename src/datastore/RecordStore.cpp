/*
 * Adds the trade side to the context, whose FPool must be set before, since both record containers
 * are built on it.
 */
#include "datastore/RecordStore.h"

#include "Public/AppRunClass.h"
#include "datastore/ConsRecThread.h"
#include "datastore/NetCheckThread.h"
#include "datastore/TradeRecords.h"
#include "datastore/queue/FileParms.h"

void AttachRecordStore(TAppRunClass& context) {
  context.FTRecss = std::make_shared<TTRecss>(context.FPool);
  context.FDRecss = std::make_shared<TDRecss>(context.FPool);
  context.FFileParms = OpenRecordQueues();
  RegisterNetCheckThread(context);
  RegisterConsRecThread(context);
}

bool RecordQueueWorking(const TAppRunClass& context) {
  // Without open queues FFileParms is empty, which counts as not working.
  return context.FFileParms && context.FFileParms->Working();
}

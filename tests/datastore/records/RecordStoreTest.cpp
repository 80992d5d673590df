/*
 * Checks what AttachDataStore puts into the run-time context and which threads StartThreads then
 * runs. The order is fixed: the home supplies settings and files, attaching opens the queues, and
 * the threads start last because the writer needs the queues.
 */
#include "RecordsFixture.h"

#include "datastore/DataStore.h"
#include "datastore/RecordStore.h"
#include "datastore/queue/FileParms.h"

#include <gtest/gtest.h>

#include <QDir>

namespace {

TEST(RecordStore, ContextOpensTheQueuesAndRunsBothThreads) {
  RecordsHome home;
  AttachDataStore(home.context);
  ASSERT_TRUE(home.context.FTRecss && home.context.FDRecss && home.context.FFileParms);
  EXPECT_TRUE(RecordQueueWorking(home.context));
  home.context.StartThreads();
  EXPECT_TRUE(home.context.ThreadRunning(QStringLiteral("TNetCheckThread")));
  EXPECT_TRUE(home.context.ThreadRunning(QStringLiteral("TConsRecThread")));
  home.context.StopThreads();
  EXPECT_FALSE(home.context.ThreadRunning(QStringLiteral("TConsRecThread")));
}

TEST(RecordStore, WithoutQueuesThereIsNoWriterAndNoPayment) {
  RecordsHome home;
  // A pending queue another process holds.
  TMidData held(QStringLiteral("other"), home.File(QStringLiteral("Data/ConsTmp.ocd")));
  AttachDataStore(home.context);
  EXPECT_FALSE(home.context.FFileParms);
  EXPECT_FALSE(RecordQueueWorking(home.context));
  home.context.StartThreads();
  // The network check does not depend on the queues and runs even when the writer cannot.
  EXPECT_TRUE(home.context.ThreadRunning(QStringLiteral("TNetCheckThread")));
  EXPECT_FALSE(home.context.ThreadRunning(QStringLiteral("TConsRecThread")));
  home.context.StopThreads();
}

}  // namespace

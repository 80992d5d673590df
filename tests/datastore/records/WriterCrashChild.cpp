// Helper of the writer crash test: runs the record writer of the program
// folder given as its argument until it is killed.
//
//   writer_crash_child <program folder>
#include "DbFixture.h"

#include "Public/FilePath.h"
#include "Public/LogUtils.h"
#include "datastore/ConsRecThread.h"
#include "datastore/SQLConnPool.h"
#include "datastore/queue/FileParms.h"

#include <QCoreApplication>

#include <unistd.h>

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc != 2) return 64;
  TFilePath::SetAppPath(QString::fromLocal8Bit(argv[1]));
  SetDebugSink({});
  auto pool = std::make_shared<TADOConnectionPool>(3);
  pool->SetConnParam(SqliteParam());
  auto parms = OpenRecordQueues();
  if (!parms) return 2;
  TConsRecThread::TOptions fast;
  fast.idleWait = std::chrono::milliseconds(10);
  fast.firstBackoff = std::chrono::milliseconds(5);
  fast.maxBackoff = std::chrono::milliseconds(20);
  TConsRecThread writer(false, *parms, pool, nullptr, fast);
  for (;;) pause();
}

// Helper of the crash tests of the record writer: runs the record writer of
// the program folder given as its argument until it is killed, and writes a
// line to stdout each time it has committed a unit, so the test knows how far
// it got. With --kill-after-commit it kills itself right after its first
// commit, before the unit is archived and removed.
//
//   writer_crash_child <program folder> [--kill-after-commit]
#include "DbFixture.h"

#include "Public/AppRunClass.h"
#include "Public/FilePath.h"
#include "Public/LogUtils.h"
#include "datastore/ConsRecThread.h"
#include "datastore/SQLConnPool.h"
#include "datastore/queue/FileParms.h"

#include <QCoreApplication>

#include <csignal>
#include <cstring>

#include <unistd.h>

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc != 2 && argc != 3) return 64;
  const bool killAfterCommit = argc == 3 && std::strcmp(argv[2], "--kill-after-commit") == 0;
  TFilePath::SetAppPath(QString::fromLocal8Bit(argv[1]));
  SetDebugSink({});
  // The folder's settings (sPosID) go into the keys, as in the program.
  TAppRunClass context;
  context.LoadSysPara();
  AppRunClass = &context;
  auto pool = std::make_shared<TADOConnectionPool>(3);
  pool->SetConnParam(SqliteParam());
  auto parms = OpenRecordQueues();
  if (!parms) return 2;
  TConsRecThread::TOptions fast;
  fast.idleWait = std::chrono::milliseconds(10);
  fast.firstBackoff = std::chrono::milliseconds(5);
  fast.maxBackoff = std::chrono::milliseconds(20);
  fast.afterCommit = [killAfterCommit](const QString&) {
    if (killAfterCommit) ::kill(::getpid(), SIGKILL);
    [[maybe_unused]] const ssize_t n = ::write(STDOUT_FILENO, "c\n", 2);
  };
  TConsRecThread writer(false, *parms, pool, nullptr, fast);
  for (;;) pause();
}

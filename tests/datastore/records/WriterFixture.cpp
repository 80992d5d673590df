/*
 * Builds a fresh program folder, connection pool and pair of queues for each test, and runs the
 * record writer over them. Tests append packed records to the pending queue, poll until a
 * condition holds, stop the writer and then look at the database and the archive. The writer works
 * on the queues held by parms, so it has to be stopped before they are closed or reopened.
 */
#include "WriterFixture.h"

#include "Public/FilePath.h"
#include "datastore/SQLConnPool.h"
#include "datastore/queue/QueueTestSupport.h"

#include <QFileInfo>

#include <csignal>

#include <sys/resource.h>

#include <thread>

void WriterTest::SetUp() {
  home = std::make_unique<RecordsHome>();
  pool = home->MakePool();
  parms = OpenRecordQueues();
  ASSERT_TRUE(parms);
}

void WriterTest::TearDown() {
  StopWriter();
  parms.reset();
  pool.reset();
  home.reset();
}

TConsRecThread::TOptions WriterTest::FastOptions() {
  TConsRecThread::TOptions o;
  o.pauseWait = std::chrono::milliseconds(10);
  o.idleWait = std::chrono::milliseconds(20);
  o.firstBackoff = std::chrono::milliseconds(5);
  o.maxBackoff = std::chrono::milliseconds(40);
  o.deadLetterAfter = 3;
  o.detailWait = std::chrono::milliseconds(400);
  return o;
}

void WriterTest::StartWriter(std::shared_ptr<TADOConnectionPool> with) {
  writer =
      std::make_unique<TConsRecThread>(false, *parms, with ? with : pool, nullptr, FastOptions());
}

void WriterTest::StopWriter() {
  // Lets TearDown call this again after a test has already stopped the writer.
  if (!writer) return;
  writer->Terminate();
  writer->WaitFor();
  writer.reset();
}

void WriterTest::QueueRecord(const TConsQueueRec& rec) {
  ASSERT_TRUE(parms->TmpFile()->Append(rec.Pack()));
}

void WriterTest::QueueTrade(int seq, int lines) {
  QueueRecord(QueuedTrade(seq, lines));
  for (int n = 0; n < lines; ++n) QueueRecord(QueuedDetail(seq, n));
}

QByteArray WriterTest::ArchivedAt(int i) const {
  bool ok = false;
  QByteArray bytes;
  parms->DateFile()->PeekAt(i, ok, bytes);
  return ok ? bytes : QByteArray();
}

QByteArray WriterTest::PendingAt(int i) const {
  bool ok = false;
  QByteArray bytes;
  parms->TmpFile()->PeekAt(i, ok, bytes);
  return ok ? bytes : QByteArray();
}

bool WriterTest::WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  // The condition is tested before the deadline, so one that already holds succeeds whatever the
  // limit.
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

struct RefusingArchive::Saved {
  rlimit limit{};
};

RefusingArchive::RefusingArchive(WriterTest& test) : saved_(std::make_unique<Saved>()) {
  // Closes the queues before the archive file is replaced underneath them; they are reopened
  // below.
  test.parms.reset();
  const QString archive = TFilePath::ConsDataFile();
  test.home->WriteBytes(QStringLiteral("Data/") + QFileInfo(archive).fileName(),
                        QueueFileBytes(HeaderBytes(10000, 10000, 10000, 0), 10000));
  test.parms = OpenRecordQueues();
  // By default SIGXFSZ ends the process; ignored, a write past the limit fails with an error
  // instead.
  std::signal(SIGXFSZ, SIG_IGN);
  getrlimit(RLIMIT_FSIZE, &saved_->limit);
  rlimit tight = saved_->limit;
  // Only the soft limit drops, to the archive's present size, so the destructor can raise it again
  // without privileges.
  tight.rlim_cur = static_cast<rlim_t>(FileSize(archive));
  setrlimit(RLIMIT_FSIZE, &tight);
}

RefusingArchive::~RefusingArchive() { setrlimit(RLIMIT_FSIZE, &saved_->limit); }

#pragma once
// The record writer over a real SQLite database and real queue files in a
// throw-away program folder, with waits short enough for tests.

#include "RecordsFixture.h"

#include "datastore/ConsRecThread.h"
#include "datastore/queue/FileParms.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>

class WriterTest;

// While alive, an archive queue that refuses every record, as on a full
// disk: the archive is full and the file size limit keeps it from growing.
class RefusingArchive {
 public:
  explicit RefusingArchive(WriterTest& test);
  ~RefusingArchive();

 private:
  struct Saved;
  std::unique_ptr<Saved> saved_;
};

class WriterTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  static TConsRecThread::TOptions FastOptions();
  void StartWriter(std::shared_ptr<TADOConnectionPool> pool = nullptr);
  void StopWriter();

  // Appends the trade and its `lines` details as the checkout does.
  void QueueTrade(int seq, int lines);
  void QueueRecord(const TConsQueueRec& rec);
  int Pending() const { return parms->TmpFile()->Count(); }
  int Archived() const { return parms->DateFile()->Count(); }
  QByteArray ArchivedAt(int i) const;
  QByteArray PendingAt(int i) const;
  QString Scalar(const QString& sql) const { return home->Scalar(sql); }
  // Polls until `done` holds; false after `limit`.
  static bool WaitUntil(const std::function<bool()>& done,
                        std::chrono::milliseconds limit = std::chrono::seconds(20));

  std::unique_ptr<RecordsHome> home;
  std::shared_ptr<TADOConnectionPool> pool;
  std::unique_ptr<TFileParms> parms;
  std::unique_ptr<TConsRecThread> writer;
  friend class RefusingArchive;
};

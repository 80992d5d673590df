#pragma once
// The owner of the record queues of a run: the pending queue
// (Data/ConsTmp.ocd), from which the record writer feeds the database, the
// archive queue of the start date (Data/ConsData<YYYYMMDD>.ocd, sparse: only
// the slots written take disk), which keeps a copy of every record written,
// and the dead-letter queue (Data/ConsBad.ocd), where a record the database
// keeps refusing is set aside so that it does not hold up the trades behind
// it.

#include "datastore/queue/MidData.h"

#include <QDate>
#include <QString>

#include <memory>

class TFileParms {
 public:
  TFileParms() = default;
  ~TFileParms();
  TFileParms(const TFileParms&) = delete;
  TFileParms& operator=(const TFileParms&) = delete;

  // Each frees the queue of its kind it already holds and opens `fileName`
  // under the lock name mutexPrefix + "dateFile" / "tmpFile" / "badFile".
  // True; an EMIdData of a failed open passes to the caller, and the queue
  // of that kind is then absent.
  bool OpenDateFile(const QString& mutexPrefix, const QString& fileName);
  bool OpenTmpFile(const QString& mutexPrefix, const QString& fileName);
  bool OpenBadFile(const QString& mutexPrefix, const QString& fileName);

  // The queues; nullptr while absent. The record writer alone opens and
  // uses the dead-letter queue, when it first needs it.
  TMidData* DateFile() const { return FDateFile.get(); }
  TMidData* TmpFile() const { return FTmpFile.get(); }
  TMidData* BadFile() const { return FBadFile.get(); }

  // The pending queue is open and its last read or write went well: a trade
  // handed to it now will be kept.
  bool Working() const;

 private:
  std::unique_ptr<TMidData> FDateFile;
  std::unique_ptr<TMidData> FTmpFile;
  std::unique_ptr<TMidData> FBadFile;
};

// Data/ConsBad.ocd under the program folder.
QString ConsBadFileName();

// The record queues as the run-time context opens them at its creation: the
// archive queue first, then the pending queue, both under the lock-name
// prefix "cons", with Data/ made when it is missing. Nothing when either
// cannot be opened (the reason is in the main log): the run then has no
// record queue and no record writer, and takes no payments.
std::unique_ptr<TFileParms> OpenRecordQueues();

// Deletes the archive queues Data/ConsData<YYYYMMDD>.ocd in `dataFolder`
// whose day lies more than `keepDays` days before `today`, with a log line
// each; keepDays 0 (or less) keeps them all. The number deleted.
int DeleteOldArchiveQueues(const QString& dataFolder, const QDate& today, int keepDays);

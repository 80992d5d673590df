#pragma once
// The record writer: drains the pending record queue into T_C_TotalRec and
// T_C_DetailRec and keeps a copy of every record it wrote in the archive
// queue.
//
// A trade and the detail records that follow it in the queue are one unit.
// Its key is drawn once and stored in the trade's queue slot before anything
// reaches the database; the unit then goes in on one connection in one
// transaction, and only when the database does not hold that key yet. So a
// writer killed at any point, an archive that refuses a record, or a commit
// whose answer was lost never stores a trade twice, and every detail carries
// its trade's key, also after a restart. The unit leaves the pending queue
// only after the database and the archive have it. Details that reach the
// queue after their trade was written (the wait for them had passed) join
// that trade under its key, which the archive's copy of the trade holds.
//
// A unit that fails waits before its next try (1 s, doubling up to 30 s),
// so neither an absent database nor a refused record spins a core. After a
// bounded number of failures that are not about the connection, and at once
// for slots that hold no record, it moves to the dead-letter queue
// Data/ConsBad.ocd with an error line in the main log, and the trades behind
// it go on.

#include "Public/AppRunClass.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

class TADOConnectionPool;
class TFileParms;
class TTags;
struct TConsQueueRec;
struct TTRecItem;
struct TDRecItem;

class TConsRecThread : public TBackgroundThread {
 public:
  struct TOptions {
    std::chrono::milliseconds pauseWait{200};
    std::chrono::milliseconds idleWait{1000};
    std::chrono::milliseconds firstBackoff{1000};
    std::chrono::milliseconds maxBackoff{30000};
    // Failures of one unit that are not about the connection before it is
    // set aside.
    int deadLetterAfter = 5;
    // How long a trade at the end of the queue waits for the details its
    // DetailCount announces (the checkout appends them one by one).
    std::chrono::milliseconds detailWait{5000};
    // Called with the key once a unit's transaction is committed, before the
    // unit is archived and removed (crash tests stop the process there).
    std::function<void(const QString& key)> afterCommit;
  };

  // Starts the thread. `parms` must outlive it; its pending and archive
  // queues must be open. `tags` (may be null) releases the tags of
  // committed lines.
  TConsRecThread(bool paused, TFileParms& parms, std::shared_ptr<TADOConnectionPool> pool,
                 std::shared_ptr<TTags> tags);
  TConsRecThread(bool paused, TFileParms& parms, std::shared_ptr<TADOConnectionPool> pool,
                 std::shared_ptr<TTags> tags, TOptions options);
  ~TConsRecThread() override;

  void Terminate() override;
  void WaitFor() override;

  // Units written since the start, for tests.
  int Written() const { return FWritten.load(); }
  int DeadLettered() const { return FDeadLettered.load(); }

 private:
  enum class TNext { Again, Idle, Paused, Backoff, WaitDetails };

  void Execute(std::stop_token stop);
  TNext Turn();
  // `transient`: the database or a file is not available right now; such
  // failures never set a unit aside.
  TNext Fail(bool transient, const QString& why);
  void ResetHead();
  bool DeadLetter(int records, const QString& why);
  void Wait(std::stop_token& stop, std::chrono::milliseconds duration);

  const bool FPaused;
  TFileParms& FParms;
  std::shared_ptr<TADOConnectionPool> FPool;
  std::shared_ptr<TTags> FTags;
  const TOptions FOptions;

  // State of the unit at the head of the queue, kept across its tries.
  bool FHaveHead = false;
  uint32_t FHeadId = 0;
  int FFailures = 0;
  // A probe insert passed after the last failure of the head unit.
  bool FProbePassed = false;
  std::chrono::milliseconds FBackoff{0};
  std::chrono::steady_clock::time_point FWaitingSince{};
  bool FWaitingForDetails = false;
  // Records of the head unit already in the archive after its commit (an
  // archive that failed part-way, or a removal that failed), and already in
  // the dead-letter queue.
  int FArchived = 0;
  int FSetAside = 0;

  bool FCipherKeyRead = false;
  std::optional<QString> FCipherKey;

  std::atomic<int> FWritten{0};
  std::atomic<int> FDeadLettered{0};

  std::mutex FWaitLock;
  std::condition_variable_any FWake;
  std::jthread FThread;
};

// The writer as the context's thread table starts it: fifth to start,
// second to stop, only when the record queues are open.
void RegisterConsRecThread(TAppRunClass& context);

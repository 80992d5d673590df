#pragma once
// A counter's payment service as the program runs it on the program folder
// TFilePath names: the run-time context on its SYSTEM.INI with a SQLite pool,
// the record queues and the record writer, and either the one-card link
// with its thread or the face-pass keeper. The end-to-end tests run it in
// their process, the crash tests in a child they kill.

#include "Public/AppRunClass.h"
#include "datastore/ConsRecThread.h"
#include "datastore/TradeRecords.h"
#include "datastore/queue/ConsQueueRec.h"
#include "payment/onecard/UploadThread.h"
#include "payment/vexa/VexaThread.h"

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

class TFileParms;

enum class PaymentService { OneCard, Vexa };

class ServiceRun {
 public:
  explicit ServiceRun(PaymentService service);
  ~ServiceRun();
  ServiceRun(const ServiceRun&) = delete;
  ServiceRun& operator=(const ServiceRun&) = delete;

  bool Started() const { return FStarted; }
  // The trades in the database, read through the run's own pool, and those
  // marked uploaded.
  std::vector<TTRecItem> Trades();
  int Uploaded();
  // The one-card link (none for the face-pass platform).
  onecard::TOneCardLink* Link() const { return FLink.get(); }

  TAppRunClass context;
  std::shared_ptr<TADOConnectionPool> pool;

 private:
  bool FStarted = false;
  std::unique_ptr<TConsRecThread> FWriter;
  std::shared_ptr<onecard::TOneCardLink> FLink;
  std::unique_ptr<onecard::TUPLoadThread> FUpload;
  std::unique_ptr<vexa::TVEXAThread> FKeeper;
};

// The trade record a payment made while the service was unreachable puts
// into the pending queue: paid by card to the one-card server (PayType 1) or
// to the face-pass platform (PayType 98, no platform trade number). Trades
// of different `seq` are a second apart.
TConsQueueRec OfflineTrade(PaymentService service, int seq);
// Appends `count` of them (seq 1..count) to the pending queue of the program
// folder; false when it cannot be opened or written.
bool QueueOfflineTrades(PaymentService service, int count);

// Polls until `done` holds; false after `limit`.
bool WaitUntil(const std::function<bool()>& done, std::chrono::seconds limit);

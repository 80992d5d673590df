/*
 * Puts together the objects a payment service runs on, with short waits so that tests finish
 * quickly. Start-up goes from the system parameters through the pool and the record queues to the
 * writer thread, then to either the one-card link with its upload thread or the face-pass keeper.
 * The remaining functions feed it and watch it: they append offline trades to the pending queue
 * and poll until a condition, such as a count of uploaded trades, holds.
 */
#include "ServiceRun.h"

#include "DbFixture.h"
#include "LinkFixture.h"

#include "Public/LogUtils.h"
#include "datastore/BAWLists.h"
#include "datastore/TradeRecords.h"
#include "datastore/queue/FileParms.h"

#include <thread>

namespace {

using namespace std::chrono_literals;

TConsRecThread::TOptions FastWriter() {
  TConsRecThread::TOptions o;
  o.idleWait = 10ms;
  o.firstBackoff = 5ms;
  o.maxBackoff = 40ms;
  o.detailWait = 200ms;
  return o;
}

}  // namespace

// Either early return leaves FStarted false and the later members null, so callers check Started()
// before using the run.
ServiceRun::ServiceRun(PaymentService service) {
  // Thousands of SQL lines would bury the test's own output.
  SetDebugSink({});
  InitLogs();
  if (!context.LoadSysPara()) return;
  AppRunClass = &context;
  pool = std::make_shared<TADOConnectionPool>(3);
  pool->SetConnParam(SqliteParam());
  context.FPool = pool;
  context.FBAWLists = std::make_shared<TBAWLists>(pool);
  context.FFileParms = OpenRecordQueues();
  if (!context.FFileParms) return;
  FWriter =
      std::make_unique<TConsRecThread>(false, *context.FFileParms, pool, nullptr, FastWriter());
  if (service == PaymentService::OneCard) {
    onecard::TCardSocket::TOptions quick;
    quick.firstRetry = 50ms;
    quick.maxRetry = 200ms;
    onecard::TOneCardLink::TOptions options;
    // A fixed adapter keeps the test independent of the machine's network cards.
    options.adapters = [](onecard::TAdapterInfo& a) {
      a = TestAdapter();
      return true;
    };
    FLink = std::make_shared<onecard::TOneCardLink>(std::make_shared<onecard::TCardSocket>(quick),
                                                    options);
    FLink->Attach(context);
    FUpload = std::make_unique<onecard::TUPLoadThread>(false, *FLink);
  } else {
    vexa::TVEXAThread::TOptions options;
    options.beatInterval = 1s;
    options.uploadInterval = 1s;
    FKeeper =
        std::make_unique<vexa::TVEXAThread>(false, *context.Para(), std::make_shared<TTRecss>(pool),
                                            options, std::make_shared<vexa::TRoles>());
  }
  FStarted = true;
}

// Threads end before what they refer to: the upload thread holds a reference to the link, the
// writer one to the queues in `context`. AppRunClass is cleared only if it still points to this
// run.
ServiceRun::~ServiceRun() {
  FKeeper.reset();
  FUpload.reset();
  if (FLink) FLink->Detach();
  FWriter.reset();
  if (AppRunClass == &context) AppRunClass = nullptr;
  FinalizeLogs();
  ResetDebugSink();
}

std::vector<TTRecItem> ServiceRun::Trades() {
  TTRecss trades(pool);
  trades.Select(QStringLiteral("order by fCode"), false, 0);
  return trades.Items();
}

// A failed query gives -1, which a caller waiting for a count cannot mistake for zero uploads.
int ServiceRun::Uploaded() {
  TTRecss trades(pool);
  return trades.Select(QStringLiteral("where fUpload = 1"), false, 0) ? trades.Count() : -1;
}

// For seq 5 the trade is 10.05, the card goes from 1000.00 to 989.95, and the time is five seconds
// past noon.
TConsQueueRec OfflineTrade(PaymentService service, int seq) {
  TConsQueueRec r;
  r.RecType = kConsRecTrade;
  r.POSCode = QStringLiteral("00001");
  r.MoneySum = Money::FromCents(1000 + seq);
  r.MoneyPaid = r.MoneySum;
  r.MoneyCons = r.MoneySum;
  r.ConsTime = 45418.5 + seq / 86400.0;
  r.fktime = seq;
  r.CardMOld = Money::FromCents(100000);
  r.CardMCons = r.MoneyCons;
  r.CardMNew = r.CardMOld - r.MoneyCons;
  r.Sign = 1;
  r.LocalNo = QStringLiteral("L%1").arg(seq);
  if (service == PaymentService::OneCard) {
    r.PayType = 1;
    r.CardNo = QString::number(20000 + seq);
  } else {
    r.PayType = 98;
    r.CardNo = QStringLiteral("C%1").arg(seq);
  }
  return r;
}

// Stops at the first failed append; the trades before it stay in the queue.
bool QueueOfflineTrades(PaymentService service, int count) {
  auto parms = OpenRecordQueues();
  if (!parms) return false;
  for (int seq = 1; seq <= count; ++seq) {
    if (!parms->TmpFile()->Append(OfflineTrade(service, seq).Pack())) return false;
  }
  return true;
}

// The condition is tested before the clock, so it is checked at least once and a result that
// arrives during the last sleep still counts.
bool WaitUntil(const std::function<bool()>& done, std::chrono::seconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

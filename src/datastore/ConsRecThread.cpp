#include "datastore/ConsRecThread.h"

#include "Public/LogUtils.h"
#include "datastore/SQLConnPool.h"
#include "datastore/SqlTypes.h"
#include "datastore/Tags.h"
#include "datastore/TradeRecords.h"
#include "datastore/queue/ConsQueueRec.h"
#include "datastore/queue/FileParms.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

// A key this writer drew and stored: plain printable ASCII. An empty field,
// or one with stray bytes (a key write cut short), gets a new key; such a
// key cannot have reached the database, since the insert follows the key's
// write to the disk.
bool IsStoredKey(const QString& key) {
  if (key.isEmpty()) return false;
  return std::all_of(key.begin(), key.end(),
                     [](QChar c) { return c.unicode() > 0x20 && c.unicode() < 0x7F; });
}

bool IsPayCode(uint8_t payType) { return payType >= 2 && payType <= 5; }

TTRecItem TradeFrom(const TConsQueueRec& q, const QString& key) {
  TTRecItem t;
  t.Code = 0;
  t.Key = key;
  t.POSCode = q.POSCode;
  t.MoneySum = q.MoneySum;
  t.MoneyDisCount = q.MoneyDisCount;
  t.MoneyPaid = q.MoneyPaid;
  t.MoneyCons = q.MoneyCons;
  t.MoneyBack = q.MoneyBack;
  t.PayType = q.PayType;
  t.ConsTime = q.ConsTime;
  t.OperCode = q.OperCode;
  t.CardNo = CutCardNo(q.CardNo);
  t.CardPhysical = CutCardNo(q.CardPhysical);
  t.fktime = q.fktime;
  t.CardMOld = q.CardMOld;
  t.CardMCons = q.CardMCons;
  t.CardMNew = q.CardMNew;
  t.DetailCount = q.DetailCount;
  t.Sign = q.Sign;
  t.Upload = q.Upload;
  t.UpInfo = q.UpInfo;
  t.LocalNo = q.LocalNo;
  t.ServerNo = q.ServerNo;
  t.WxCode = q.WxCode;
  // The queue record has no upload time. A pay-code trade is reported when
  // it is committed, which is its trade time.
  if (t.Upload == 1 && IsPayCode(t.PayType)) t.UpTime = q.ConsTime;
  return t;
}

TDRecItem DetailFrom(const TConsQueueRec& q, const QString& key) {
  TDRecItem d;
  d.Code = 0;
  d.Key = key;
  d.iType = q.iType;
  d.WaresCode = q.WaresCode;
  d.TagCode = q.TagCode;
  d.TagClassCode = q.TagClassCode;
  d.Count = q.Count;
  d.UnitPrice = q.UnitPrice;
  d.MoneySum = q.MoneySum;
  d.MoneyDisCount = q.MoneyDisCount;
  d.MoneyCons = q.MoneyCons;
  d.CardMOld = q.CardMOld;
  d.CardMCons = q.CardMCons;
  d.CardMNew = q.CardMNew;
  d.fktime = q.fktime;
  d.ConsTime = q.ConsTime;
  d.Sign = q.Sign;
  return d;
}

void LogTrade(const TTRecItem& t) {
  WriteLog(
      LOG_MSG,
      QStringLiteral(
          "汇总 - Code=%1, fKey=%2, fPOSCode=%3, fMoneySum=%4, fMoneyDisCount=%5,fMoneyPaid=%6,"
          "fMoneyCons=%7,fMoneyBack=%8,fPayType=%9, fConsTime = %10, fOperCode = %11,  "
          "fCardNo = %12, fCardPhysical = %13, ffktime = %14, fCardMOld = %15, "
          "fCardMCons = %16, fCardMNew = %17, fDetailCount = %18, fSign = %19, fUpLoad = %20, "
          "fupInfo = %21, fLocalNo = %22, fRecNo = %23")
          .arg(0)
          .arg(t.Key, t.POSCode, t.MoneySum.Format2(), t.MoneyDisCount.Format2(),
               t.MoneyPaid.Format2(), t.MoneyCons.Format2(), t.MoneyBack.Format2())
          .arg(t.PayType)
          .arg(FormatDateTimeMs(t.ConsTime))
          .arg(t.OperCode)
          .arg(t.CardNo, t.CardPhysical)
          .arg(t.fktime)
          .arg(t.CardMOld.Format2(), t.CardMCons.Format2(), t.CardMNew.Format2(),
               t.DetailCount.Format2())
          .arg(t.Sign)
          .arg(t.Upload)
          .arg(t.UpInfo, t.LocalNo, t.ServerNo));
}

void LogDetail(const TDRecItem& d) {
  WriteLog(
      LOG_MSG,
      QStringLiteral("明细 - Code = 0, Key = %1, fType = %2, fWaresCode = %3, fTagCode = %4, "
                     "fTagClassCode = %5, fCount= %6, fUnitPrice = %7, fMoneySum = %8, "
                     "fMoneyDisCount = %9,  fMoneyCons = %10, fCardMOld = %11, fCardMCons = %12, "
                     "fCardMNew = %13, ffktime=%14, fConsTime = %15, fSign=%16")
          .arg(d.Key)
          .arg(d.iType)
          .arg(d.WaresCode, d.TagCode)
          .arg(d.TagClassCode)
          .arg(FormatDecimal3(d.Count), d.UnitPrice.Format2(), d.MoneySum.Format2(),
               d.MoneyDisCount.Format2(), d.MoneyCons.Format2(), d.CardMOld.Format2(),
               d.CardMCons.Format2(), d.CardMNew.Format2())
          .arg(d.fktime)
          .arg(FormatDateTimeMs(d.ConsTime))
          .arg(d.Sign));
}

// The row under a key is this trade, written by an earlier try, when the
// values that tell trades apart agree (times to within what SQL Server's
// datetime keeps).
bool SameTrade(const TTRecItem& stored, const TTRecItem& trade) {
  const double msPerDay = 86400000.0;
  return stored.POSCode == trade.POSCode && stored.fktime == trade.fktime &&
         stored.MoneySum == trade.MoneySum.RoundedToCents() &&
         stored.MoneyCons == trade.MoneyCons.RoundedToCents() &&
         std::abs(stored.ConsTime - trade.ConsTime) * msPerDay <= 5.0;
}

bool AboutConnection(const TADOPoolConnection& conn) {
  return conn.LastErrorKind() == TSqlErrorKind::ConnectionLost;
}

// Whether the database takes a plain trade at all: tells a record the
// database refuses apart from a database that refuses everything (a missing
// table, a read-only file), which must never empty the queue into the
// dead-letter file. Nothing of it stays.
bool DatabaseTakesTrades(TADOPoolConnection& conn) {
  if (!conn.BeginTransaction()) return false;
  TTRecItem probe;
  probe.Key = QStringLiteral("probe-%1").arg(QDateTime::currentMSecsSinceEpoch());
  probe.POSCode = QStringLiteral("probe");
  probe.ConsTime = NowDateTime();
  const bool ok = TTRecss::InsertOn(conn, probe);
  conn.Rollback();
  return ok;
}

}  // namespace

TConsRecThread::TConsRecThread(bool paused, TFileParms& parms,
                               std::shared_ptr<TADOConnectionPool> pool,
                               std::shared_ptr<TTags> tags)
    : TConsRecThread(paused, parms, std::move(pool), std::move(tags), TOptions{}) {}

TConsRecThread::TConsRecThread(bool paused, TFileParms& parms,
                               std::shared_ptr<TADOConnectionPool> pool,
                               std::shared_ptr<TTags> tags, TOptions options)
    : FPaused(paused),
      FParms(parms),
      FPool(std::move(pool)),
      FTags(std::move(tags)),
      FOptions(options),
      FThread([this](std::stop_token stop) { Execute(stop); }) {}

TConsRecThread::~TConsRecThread() {
  Terminate();
  WaitFor();
}

void TConsRecThread::Terminate() {
  FThread.request_stop();
  FWake.notify_all();
}

void TConsRecThread::WaitFor() {
  if (FThread.joinable()) FThread.join();
}

void TConsRecThread::Wait(std::stop_token& stop, std::chrono::milliseconds duration) {
  std::unique_lock lock(FWaitLock);
  FWake.wait_for(lock, stop, duration, [] { return false; });
}

void TConsRecThread::Execute(std::stop_token stop) {
  while (!stop.stop_requested()) {
    TNext next = TNext::Idle;
    try {
      next = Turn();
    } catch (const std::exception& e) {
      next = Fail(false, QString::fromLocal8Bit(e.what()));
    }
    switch (next) {
      case TNext::Again:
        break;
      case TNext::Paused:
        Wait(stop, FOptions.pauseWait);
        break;
      case TNext::Idle:
        Wait(stop, FOptions.idleWait);
        break;
      case TNext::WaitDetails:
        Wait(stop, std::min(FOptions.pauseWait, FOptions.detailWait));
        break;
      case TNext::Backoff:
        Wait(stop, FBackoff);
        break;
    }
  }
}

TConsRecThread::TNext TConsRecThread::Fail(bool transient, const QString& why) {
  FBackoff =
      FBackoff.count() == 0 ? FOptions.firstBackoff : std::min(FBackoff * 2, FOptions.maxBackoff);
  if (transient) {
    WriteLog(LOG_WARN,
             QStringLiteral("TConsRecThread: %1，%2 ms 后重试").arg(why).arg(FBackoff.count()));
    return TNext::Backoff;
  }
  ++FFailures;
  WriteLog(LOG_ERROR, QStringLiteral("TConsRecThread: %1（第 %2 次），%3 ms 后重试")
                          .arg(why)
                          .arg(FFailures)
                          .arg(FBackoff.count()));
  return TNext::Backoff;
}

bool TConsRecThread::DeadLetter(int records, const QString& why) {
  TMidData* pending = FParms.TmpFile();
  if (!FParms.BadFile()) {
    try {
      FParms.OpenBadFile(QStringLiteral("cons"), ConsBadFileName());
    } catch (const EMIdData& e) {
      WriteLog(LOG_ERROR, QStringLiteral("TConsRecThread: 无法打开 ConsBad.ocd：") + e.Message());
      return false;
    }
  }
  TMidData* bad = FParms.BadFile();
  for (int i = FSetAside; i < records; ++i) {
    bool ok = false;
    QByteArray bytes;
    pending->PeekAt(i, ok, bytes);
    if (!ok || !bad->Append(bytes)) {
      WriteLog(LOG_ERROR, QStringLiteral("TConsRecThread: 写入 ConsBad.ocd 失败"));
      return false;
    }
    FSetAside = i + 1;
  }
  if (!pending->Remove(records)) return false;
  WriteLog(LOG_ERROR,
           QStringLiteral("TConsRecThread: %1 条记录移入 ConsBad.ocd：%2").arg(records).arg(why));
  FDeadLettered.fetch_add(1);
  FHaveHead = false;
  ResetHead();
  return true;
}

void TConsRecThread::ResetHead() {
  FFailures = 0;
  FProbePassed = false;
  FBackoff = std::chrono::milliseconds(0);
  FArchived = 0;
  FSetAside = 0;
  FWaitingForDetails = false;
}

TConsRecThread::TNext TConsRecThread::Turn() {
  if (FPaused || !bLocalDBOK.load()) return TNext::Paused;
  TMidData* pending = FParms.TmpFile();
  TMidData* archive = FParms.DateFile();
  if (!pending || !archive) return TNext::Idle;

  bool ok = false;
  QByteArray head;
  pending->Peek(ok, head);
  if (!ok) return TNext::Idle;
  const TConsQueueRec first = TConsQueueRec::Unpack(head);

  // A new unit at the head starts with a clean slate.
  // (Known by its bytes without the key, which this writer stores there.)
  const uint32_t headId = QueueRecordCrc(head);
  if (!FHaveHead || headId != FHeadId) {
    FHaveHead = true;
    FHeadId = headId;
    ResetHead();
  }

  if (!IsPlausibleQueueRecord(first)) {
    // Zeros or remains of a record cut short: nothing to write, and
    // nothing may be lost either.
    return DeadLetter(1, QStringLiteral("不是记录")) ? TNext::Again
                                                     : Fail(false, QStringLiteral("移出失败"));
  }
  if (first.RecType != kConsRecTrade) {
    // A detail whose trade is not in front of it (a queue from an older
    // program): no key ties it to a trade.
    return DeadLetter(1, QStringLiteral("明细前没有汇总"))
               ? TNext::Again
               : Fail(false, QStringLiteral("移出失败"));
  }

  // The unit: the trade and the detail records that follow it.
  std::vector<TConsQueueRec> details;
  bool atEnd = false;
  for (int i = 1;; ++i) {
    QByteArray bytes;
    pending->PeekAt(i, ok, bytes);
    if (!ok) {
      atEnd = true;
      break;
    }
    TConsQueueRec r = TConsQueueRec::Unpack(bytes);
    if (r.RecType != kConsRecDetail || !IsPlausibleQueueRecord(r)) break;
    details.push_back(std::move(r));
  }
  const int64_t announced = std::clamp<int64_t>(first.DetailCount.Raw() / Money::kScale, 0, 1000);
  if (atEnd && static_cast<int64_t>(details.size()) < announced) {
    // The checkout is still appending them, or it could not.
    const auto now = std::chrono::steady_clock::now();
    if (!FWaitingForDetails) {
      FWaitingForDetails = true;
      FWaitingSince = now;
    }
    if (now - FWaitingSince < FOptions.detailWait) return TNext::WaitDetails;
    WriteLog(LOG_WARN, QStringLiteral("TConsRecThread: 汇总 %1 条明细只到了 %2 条")
                           .arg(announced)
                           .arg(details.size()));
  }
  const int records = 1 + static_cast<int>(details.size());

  if (FArchived == 0) {
    TPoolLease conn = FPool ? FPool->GetConnection() : TPoolLease();
    if (!conn) return Fail(true, QStringLiteral("没有数据库连接"));

    QString key = first.Key.trimmed();
    if (!IsStoredKey(key)) {
      const QString posId = AppRunClass ? AppRunClass->Para()->sPosID : TRunPara().sPosID;
      const QDate today = QDate::currentDate();
      const int64_t number = TMaxItem::GetNewRecordNo(*conn, posId, today);
      // No number, no insert: the trade waits in the queue for one rather
      // than take a made-up key.
      if (number < 0) return Fail(true, QStringLiteral("UP_NewNo 未给出记录号"));
      key = TTRecss::MakeKey(today, posId, number);
      if (!pending->RewriteKey(0, key)) return Fail(true, QStringLiteral("交易号写入队列失败"));
    }

    TTRecItem trade = TradeFrom(first, key);
    std::vector<TDRecItem> lines;
    for (const TConsQueueRec& d : details) lines.push_back(DetailFrom(d, key));
    LogTrade(trade);
    for (const TDRecItem& d : lines) LogDetail(d);

    std::vector<int> popCodes;
    if (!FCipherKeyRead) {
      // Once per run: a missing key is logged once, not for every line.
      FCipherKey = TDRecss::TagCipherKey();
      FCipherKeyRead = true;
    }
    for (const TDRecItem& d : lines) {
      popCodes.push_back(TDRecss::GetPopCodeOn(*conn, d.TagCode, FCipherKey));
    }

    if (!conn->BeginTransaction())
      return Fail(AboutConnection(*conn), QStringLiteral("事务开始失败"));
    std::optional<TTRecItem> stored;
    if (!TTRecss::FindStored(*conn, key, stored)) {
      conn->Rollback();
      return Fail(AboutConnection(*conn), QStringLiteral("查询交易号失败"));
    }
    if (stored && !SameTrade(*stored, trade)) {
      // Another trade holds this key (a counter that was reset): this one
      // was never stored. It gets a key of its own on the next turn.
      conn->Rollback();
      WriteLog(LOG_ERROR,
               QStringLiteral("TConsRecThread: 交易号 %1 已被另一笔交易使用，重新取号").arg(key));
      pending->RewriteKey(0, QString());
      return Fail(true, QStringLiteral("交易号重复"));
    }
    const bool exists = stored.has_value();
    // Already there: an earlier try committed and then could not archive
    // or remove the unit. Only details that came later are still missing.
    size_t storedLines = 0;
    if (exists && !TDRecss::CountByKey(*conn, key, storedLines)) {
      conn->Rollback();
      return Fail(AboutConnection(*conn), QStringLiteral("查询明细失败"));
    }
    bool written = exists || TTRecss::InsertOn(*conn, trade);
    for (size_t i = storedLines; written && i < lines.size(); ++i) {
      written = TDRecss::InsertOn(*conn, lines[i], popCodes[i]);
    }
    if (!written || !conn->Commit()) {
      const bool connection = AboutConnection(*conn);
      conn->Rollback();
      if (!connection && FFailures + 1 >= FOptions.deadLetterAfter) {
        if (DatabaseTakesTrades(*conn)) {
          // The unit is set aside only when it fails again after a probe
          // passed: a database that was refusing everything and recovered
          // between this failure and the probe must not cost a trade.
          if (FProbePassed) {
            conn.Release();
            return DeadLetter(records, QStringLiteral("数据库拒绝写入 ") + key)
                       ? TNext::Again
                       : Fail(false, QStringLiteral("移出失败"));
          }
          FProbePassed = true;
        } else {
          FProbePassed = false;
          WriteLog(LOG_ERROR, QStringLiteral("TConsRecThread: 数据库不接受任何交易记录"));
        }
      }
      return Fail(connection, QStringLiteral("写入交易 %1 失败").arg(key));
    }
    conn.Release();
    if (FTags) {
      for (size_t i = storedLines; i < lines.size(); ++i) {
        if (lines[i].Sign == 1 && !lines[i].TagCode.isEmpty()) FTags->ReleaseTag(lines[i].TagCode);
      }
    }
  }

  // The archive gets the queue's own bytes, the stored key included.
  for (int i = FArchived; i < records; ++i) {
    QByteArray bytes;
    pending->PeekAt(i, ok, bytes);
    if (!ok || !archive->Append(bytes)) {
      return Fail(true, QStringLiteral("写入存档队列失败"));
    }
    FArchived = i + 1;
  }
  if (!pending->Remove(records)) return Fail(true, QStringLiteral("移出待写队列失败"));
  FWritten.fetch_add(1);
  FHaveHead = false;
  ResetHead();
  return TNext::Again;
}

void RegisterConsRecThread(TAppRunClass& context) {
  TThreadSlot slot;
  slot.name = QStringLiteral("TConsRecThread");
  slot.startOrder = 5;
  slot.stopOrder = 2;
  slot.condition = [](const TRunPara&, const TAppRunClass& ctx) {
    return ctx.FFileParms != nullptr;
  };
  slot.create = [](TAppRunClass& ctx) -> std::unique_ptr<TBackgroundThread> {
    return std::make_unique<TConsRecThread>(false, *ctx.FFileParms, ctx.FPool, ctx.FTags);
  };
  context.RegisterThread(std::move(slot));
}

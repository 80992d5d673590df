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

// A key this writer stored. It stores only keys that its queue field holds
// whole, so any key is taken as it stands unless it is empty or holds what
// no key holds: the zeros or stray bytes of a key write cut short. Such a key
// cannot have reached the database, since the insert follows the key's write
// to the disk; the trade gets a new one.
bool IsStoredKey(const QString& key) {
  if (key.isEmpty()) return false;
  return std::none_of(key.begin(), key.end(), [](QChar c) {
    return c.unicode() < 0x20 || c.unicode() == 0x7F || c == QChar::ReplacementCharacter;
  });
}

// The details a trade announces, within what a unit may hold.
int64_t AnnouncedDetails(const TConsQueueRec& trade) {
  return std::clamp<int64_t>(trade.DetailCount.Raw() / Money::kScale, 0, 1000);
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

// Money as the insert gave it to the database: the bound text, so that a
// sub-cent amount compares as the two places it was stored with.
QString StoredMoney(Money m) { return TSqlValue(m).ToText(); }

QString WithoutTrailingBlanks(QString text) {
  while (text.endsWith(u' ')) text.chop(1);
  return text;
}

// The row under a key is this trade, written by an earlier try, when the
// values that tell trades apart agree as the columns keep them: a char(n)
// POSCode comes back padded with blanks, and a datetime keeps 1/300 s of a
// moment bound to the millisecond (5 ms covers both roundings).
bool SameTrade(const TTRecItem& stored, const TTRecItem& trade) {
  const double msPerDay = 86400000.0;
  return WithoutTrailingBlanks(stored.POSCode) == WithoutTrailingBlanks(trade.POSCode) &&
         stored.fktime == trade.fktime &&
         StoredMoney(stored.MoneySum) == StoredMoney(trade.MoneySum) &&
         StoredMoney(stored.MoneyCons) == StoredMoney(trade.MoneyCons) &&
         std::abs(stored.ConsTime - trade.ConsTime) * msPerDay <= 5.0;
}

// The newest trade of the archive and the number of its details archived
// after it: the trade a detail that arrives late belongs to.
struct TArchivedTrade {
  TConsQueueRec trade;
  int details = 0;
};

std::optional<TArchivedTrade> LastArchivedTrade(TMidData& archive) {
  int details = 0;
  for (int i = archive.Count() - 1; i >= 0 && details <= 1000; --i) {
    bool ok = false;
    QByteArray bytes;
    archive.PeekAt(i, ok, bytes);
    if (!ok) return std::nullopt;
    TConsQueueRec r = TConsQueueRec::Unpack(bytes);
    if (r.RecType == kConsRecDetail) {
      ++details;
    } else if (r.RecType == kConsRecTrade) {
      return TArchivedTrade{std::move(r), details};
    } else {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

// A detail at the head of the queue continues the archive's newest trade
// when it carries that trade's commit time and card serial (the checkout
// gives every detail both) and the trade still lacks details.
bool ContinuesTrade(const TConsQueueRec& detail, const TArchivedTrade& last) {
  return detail.ConsTime == last.trade.ConsTime && detail.fktime == last.trade.fktime &&
         last.details < AnnouncedDetails(last.trade) && IsStoredKey(last.trade.Key);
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

  // The unit: a trade and the detail records that follow it, or details
  // that arrived after their trade was written (the checkout appends them
  // one by one, and a slow database between two appends outlasts the wait
  // for them): those join that trade, under its key.
  TConsQueueRec trade = first;
  int detailsBefore = 0;
  const bool late = first.RecType != kConsRecTrade;
  if (late) {
    const auto last = LastArchivedTrade(*archive);
    if (!last || !ContinuesTrade(first, *last)) {
      // A detail whose trade is not in front of it (a queue from an older
      // program): no key ties it to a trade.
      return DeadLetter(1, QStringLiteral("明细前没有汇总"))
                 ? TNext::Again
                 : Fail(false, QStringLiteral("移出失败"));
    }
    trade = last->trade;
    detailsBefore = last->details;
  }
  const int64_t announced = AnnouncedDetails(trade);
  std::vector<TConsQueueRec> details;
  bool atEnd = false;
  for (int i = late ? 0 : 1;; ++i) {
    if (late && detailsBefore + static_cast<int64_t>(details.size()) >= announced) break;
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
  if (!late && atEnd && static_cast<int64_t>(details.size()) < announced) {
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
  const int records = (late ? 0 : 1) + static_cast<int>(details.size());

  if (FArchived == 0) {
    TPoolLease conn = FPool ? FPool->GetConnection() : TPoolLease();
    if (!conn) return Fail(true, QStringLiteral("没有数据库连接"));

    QString key = trade.Key;
    if (!late && !IsStoredKey(key)) {
      const QString posId = AppRunClass ? AppRunClass->Para()->sPosID : TRunPara().sPosID;
      const QDate today = QDate::currentDate();
      const int64_t number = TMaxItem::GetNewRecordNo(*conn, posId, today);
      // No number, no insert: the trade waits in the queue for one rather
      // than take a made-up key.
      if (number < 0) return Fail(true, QStringLiteral("UP_NewNo 未给出记录号"));
      key = TTRecss::MakeKey(today, posId, number);
      // The slot must hold the very key the database gets, or a retry would
      // not know its own trade. The start-up keeps sPosID short enough for
      // six digits; a seventh waits for the next day's numbers.
      if (!FitsQueueField(key, kConsQueueKeyCapacity)) {
        WriteLog(LOG_ERROR, QStringLiteral("TConsRecThread: 交易号 %1 超出队列的 %2 字节")
                                .arg(key)
                                .arg(kConsQueueKeyCapacity));
        return Fail(true, QStringLiteral("交易号过长"));
      }
      if (!pending->RewriteKey(0, key)) return Fail(true, QStringLiteral("交易号写入队列失败"));
    }

    TTRecItem row = TradeFrom(trade, key);
    std::vector<TDRecItem> lines;
    for (const TConsQueueRec& d : details) lines.push_back(DetailFrom(d, key));
    if (!late) LogTrade(row);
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
    if (late && (!stored || !SameTrade(*stored, row))) {
      conn->Rollback();
      conn.Release();
      return DeadLetter(records, QStringLiteral("明细的汇总 %1 不在数据库中").arg(key))
                 ? TNext::Again
                 : Fail(false, QStringLiteral("移出失败"));
    }
    if (stored && !SameTrade(*stored, row)) {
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
    // Details of this unit the database has already: those beyond the ones
    // earlier units wrote.
    const size_t written = std::min(
        lines.size(), storedLines - std::min(storedLines, static_cast<size_t>(detailsBefore)));
    bool inserted = exists || TTRecss::InsertOn(*conn, row);
    for (size_t i = written; inserted && i < lines.size(); ++i) {
      inserted = TDRecss::InsertOn(*conn, lines[i], popCodes[i]);
    }
    if (!inserted || !conn->Commit()) {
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
    if (FOptions.afterCommit) FOptions.afterCommit(key);
    if (FTags) {
      for (size_t i = written; i < lines.size(); ++i) {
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

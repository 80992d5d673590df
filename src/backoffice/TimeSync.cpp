/*
 * Compares the PC's clock with the database server's and sets it when they are too far apart.
 * Reading the server, reading the PC and setting the clock are three replaceable functions, so Run
 * can work without a database or a real clock. Run does its work on the calling thread and reports
 * through the two callbacks, both of which must be set.
 */
#include "backoffice/TimeSync.h"

#include "Public/AppRunClass.h"
#include "Public/LogUtils.h"
#include "Public/PubFunc.h"
#include "datastore/TradeRecords.h"

#include <cstdlib>

namespace {

// False without a run-time context or its pool, which Run reports as a failed read.
bool ContextServerTime(TDateTime& serverTime) {
  if (!AppRunClass || !AppRunClass->FPool) return false;
  TServerInfo info(AppRunClass->FPool);
  return info.GetServerTime(serverTime);
}

}  // namespace

// An empty function is replaced by the default, so Run can call all three without testing them.
TTimeSync::TTimeSync(TServerTime serverTime, TNow now, TSetClock setClock)
    : serverTime_(serverTime ? std::move(serverTime) : TServerTime(ContextServerTime)),
      now_(now ? std::move(now) : TNow(NowDateTime)),
      setClock_(setClock ? std::move(setClock) : TSetClock(SetPCTime)) {}

QString TTimeSync::ResultText(TResult result) {
  switch (result) {
    case TResult::Done:
      return QStringLiteral("时间同步完成...");
    case TResult::ReadFailed:
      return QStringLiteral("时间同步失败：无法读取服务器时间");
    case TResult::SetFailed:
      return QStringLiteral("时间同步失败：无法设置本机时间");
  }
  return {};
}

TTimeSync::TResult TTimeSync::Run(const TProgress& progress, const TInfo& info) {
  running_ = true;
  progress(0, 0);
  info(QStringLiteral("正在进行时间同步..."));
  // Stands until the server's time has been read, so a false return or an exception up to then
  // needs no assignment of its own.
  TResult result = TResult::ReadFailed;
  int detail = 0;
  try {
    TDateTime server = 0;
    if (serverTime_(server)) {
      detail = 50;
      progress(0, detail);
      const int64_t difference = DateTimeToUnixMs(now_()) - DateTimeToUnixMs(server);
      result = TResult::Done;
      // The size of the difference counts, not its direction: exactly 10000 ms leaves the clock
      // alone, 10001 ms fast or slow sets it.
      if (std::llabs(difference) > kThresholdMs) {
        // Assigned before the call, so an exception from the setter is reported as a failed set.
        result = TResult::SetFailed;
        if (setClock_(server)) result = TResult::Done;
      }
      detail = 100;
      progress(0, detail);
    }
    info(ResultText(result));
    progress(30, detail);
  } catch (const std::exception& e) {
    WriteLog(LOG_ERROR, QStringLiteral(" Tfrm_Syn: ") + QString::fromUtf8(e.what()));
    info(ResultText(result));
  }
  progress(100, 100);
  running_ = false;
  return result;
}

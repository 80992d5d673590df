/*
 * Runs the keeper loop: Execute calls Turn, then sleeps for the short tick after an active turn or
 * the longer idle time otherwise. Turn sends the heartbeat before it looks at the offline flag, so
 * an offline platform is still probed and can come back. Role loading and uploads run on the same
 * thread and client, one after the other, and a single stop source ends both the sleep and a
 * request in flight.
 */
#include "payment/vexa/VexaThread.h"

#include "Public/LogUtils.h"
#include "datastore/TradeRecords.h"

#include <exception>

namespace vexa {

TVEXAThread::TVEXAThread(bool paused, const TRunPara& para, std::shared_ptr<TTRecss> trades)
    : TVEXAThread(paused, para, std::move(trades), TOptions()) {}

// Members are initialised in the order the class declares them: the intervals are read before
// `options` is moved, and the clock is used from FOptions after it. The thread starts last, when
// everything it uses exists.
TVEXAThread::TVEXAThread(bool paused, const TRunPara& para, std::shared_ptr<TTRecss> trades,
                         TOptions options, std::shared_ptr<TRoles> roles)
    : Paused(paused),
      Conn(para.sFeaturesUrl, para.sFeatureSerialNo, std::move(roles)),
      BeatInterval(options.beatInterval),
      UploadInterval(options.uploadInterval),
      FOptions(std::move(options)),
      FPosId(para.sPosID),
      FTrades(std::move(trades)),
      LastBeat(FOptions.clock()),
      LastUpload(LastBeat),
      FRoleRetry(FOptions.firstRoleRetry) {
  bVexaOffline.store(false);
  Conn.SetStopToken(FStop.get_token());
  if (FOptions.run) {
    FThread = std::jthread([this, stop = FStop.get_token()] { Execute(stop); });
  }
}

TVEXAThread::~TVEXAThread() {
  Terminate();
  WaitFor();
}

void TVEXAThread::Terminate() {
  FStop.request_stop();
  std::lock_guard guard(FWaitLock);
  FWake.notify_all();
}

void TVEXAThread::WaitFor() {
  if (FThread.joinable()) FThread.join();
}

bool TVEXAThread::Turn() {
  if (Paused.load() || !bLocalDBOK.load()) return false;
  if (FOptions.clock() - LastBeat >= BeatInterval) {
    QString msg;
    const int result = Conn.Heart_Beat(msg);
    // Taken after the reply, so a slow heartbeat does not shorten the pause before the next one.
    LastBeat = FOptions.clock();
    if (result == 0) {
      ++OkCount;
      FailCount = 0;
    } else {
      ++FailCount;
      OkCount = 0;
    }
  }
  // With Threshold 3 the fourth equal result in a row switches the flag. The counter then starts
  // again, and one opposite result resets it.
  if (OkCount > Threshold) {
    bVexaOffline.store(false);
    OkCount = 0;
  } else if (FailCount > Threshold) {
    bVexaOffline.store(true);
    FailCount = 0;
  }
  if (bVexaOffline.load()) return false;
  const payment::TSteadyTime now = FOptions.clock();
  if (!FRolesLoaded && (!FNextRoleLoad || now >= *FNextRoleLoad)) {
    FRolesLoaded = Conn.LoadRoles();
    if (!FRolesLoaded) {
      // A platform without roles must not be asked twenty times a second.
      FNextRoleLoad = FOptions.clock() + FRoleRetry;
      // The waits grow 1, 2, 4, 8, 16, 32 and then 60 seconds with the default options.
      FRoleRetry = std::min(FRoleRetry * 2, FOptions.maxRoleRetry);
    }
  }
  const auto sinceUpload =
      std::chrono::duration_cast<std::chrono::seconds>(FOptions.clock() - LastUpload);
  // Whole seconds are compared, so with an interval of 10 a pass starts once 11 seconds have gone
  // by.
  if (sinceUpload > UploadInterval) {
    UpLoadExam();
    LastUpload = FOptions.clock();
  }
  return true;
}

void TVEXAThread::UpLoadExam() {
  try {
    if (FTrades) Conn.UploadOffline(*FTrades, FPosId);
  } catch (const std::exception& e) {
    WriteLog(LOG_ERROR, QStringLiteral("TVEXAThread.UpLoadExam - ") + QString::fromUtf8(e.what()));
  }
}

void TVEXAThread::Execute(std::stop_token stop) {
  while (!stop.stop_requested()) {
    const bool active = Turn();
    std::unique_lock lock(FWaitLock);
    // The predicate is never true, so the wait ends by its timeout or by a stop request.
    FWake.wait_for(lock, stop, active ? FOptions.tick : FOptions.idle, [] { return false; });
  }
}

TThreadSlot VexaThreadSlot() {
  TThreadSlot slot;
  slot.name = QStringLiteral("TVEXAThread");
  slot.startOrder = 3;
  slot.stopOrder = 5;
  slot.condition = [](const TRunPara& para, const TAppRunClass&) {
    return para.iTypeIndex == 0 || (para.iTypeIndex == 2 && para.bUseFace);
  };
  slot.create = [](TAppRunClass& ctx) -> std::unique_ptr<TBackgroundThread> {
    return std::make_unique<TVEXAThread>(false, *ctx.Para(), std::make_shared<TTRecss>(ctx.FPool));
  };
  return slot;
}

}  // namespace vexa

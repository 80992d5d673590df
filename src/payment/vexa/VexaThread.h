#pragma once
// The face-pass platform's keeper thread: a heartbeat every 5 s decides
// whether the platform counts as offline (bVexaOffline: set after four
// failures in a row, cleared after four successes in a row); while it is
// online the thread loads the role table once and uploads the trades
// recorded while it was offline, every 10 s. Intervals run on the steady
// clock.

#include "Public/AppRunClass.h"
#include "payment/common/SteadyClock.h"
#include "payment/vexa/ConnVexa.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

class TTRecss;

namespace vexa {

class TVEXAThread : public TBackgroundThread {
 public:
  struct TOptions {
    payment::TSteadyClock clock = payment::RealSteadyClock();
    // Heartbeat and offline upload periods.
    std::chrono::seconds beatInterval{5};
    std::chrono::seconds uploadInterval{10};
    std::chrono::milliseconds tick{50};
    std::chrono::milliseconds idle{200};
    // A role load that failed is tried again after this, doubling up to
    // the longest.
    std::chrono::milliseconds firstRoleRetry{1000};
    std::chrono::milliseconds maxRoleRetry{60000};
    // Tests drive Turn() themselves.
    bool run = true;
  };

  // The client is made from sFeaturesUrl and sFeatureSerialNo, the trades
  // read through `trades` (the context's pool).
  TVEXAThread(bool paused, const TRunPara& para, std::shared_ptr<TTRecss> trades);
  TVEXAThread(bool paused, const TRunPara& para, std::shared_ptr<TTRecss> trades, TOptions options,
              std::shared_ptr<TRoles> roles = SharedRoles());
  ~TVEXAThread() override;

  // Asks the loop to end; a wait or a request in flight ends at once.
  void Terminate() override;
  void WaitFor() override;

  std::atomic<bool> Paused;
  TCONN_VEXA Conn;
  const std::chrono::seconds BeatInterval;
  int FailCount = 0;
  int OkCount = 0;
  int Threshold = 3;
  const std::chrono::seconds UploadInterval;

  // One turn of the loop; false when it only idled.
  bool Turn();
  // UploadOffline on Conn, an error caught and logged.
  void UpLoadExam();

 private:
  void Execute(std::stop_token stop);

  const TOptions FOptions;
  const QString FPosId;
  std::shared_ptr<TTRecss> FTrades;
  payment::TSteadyTime LastBeat;
  payment::TSteadyTime LastUpload;
  bool FRolesLoaded = false;
  std::optional<payment::TSteadyTime> FNextRoleLoad;
  std::chrono::milliseconds FRoleRetry;
  std::stop_source FStop;
  std::mutex FWaitLock;
  std::condition_variable_any FWake;
  std::jthread FThread;
};

// The keeper's row of a context's thread table: started 3rd, stopped 5th,
// when iTypeIndex is 0, or 2 with bUseFace.
TThreadSlot VexaThreadSlot();

}  // namespace vexa

#include "payment/onecard/UploadThread.h"

namespace onecard {
namespace {

using namespace std::chrono_literals;

// At least `d` since `t` ("never" is long ago).
bool AtLeast(const TLinkTime& t, payment::TSteadyTime now, std::chrono::nanoseconds d) {
  return !t || now - *t >= d;
}

}  // namespace

TUPLoadThread::TUPLoadThread(bool paused, TOneCardLink& link)
    : TUPLoadThread(paused, link, TOptions()) {}

TUPLoadThread::TUPLoadThread(bool paused, TOneCardLink& link, TOptions options)
    : Paused(paused), FLink(link), FOptions(options) {
  FLink.ResetForThread();
  FLink.Connect();
  if (FOptions.run) FThread = std::jthread([this](std::stop_token stop) { Execute(stop); });
}

TUPLoadThread::~TUPLoadThread() {
  Terminate();
  WaitFor();
}

void TUPLoadThread::Terminate() {
  FThread.request_stop();
  std::lock_guard guard(FWaitLock);
  FWake.notify_all();
}

void TUPLoadThread::WaitFor() {
  if (FThread.joinable()) FThread.join();
  // Nothing may arrive once the thread is gone: the callback works on the
  // context, which is freed after the threads.
  FLink.Transport().Close();
}

void TUPLoadThread::Begin() { FLink.SendSignIn(); }

bool TUPLoadThread::Turn() {
  if (Paused.load() || !bLocalDBOK.load()) return false;
  const payment::TSteadyTime now = FLink.Now();
  const TLinkState s = FLink.State();
  if (AtLeast(s.LastFrameTime, now, 10s)) {
    // The server has been silent: sign in again, and count it offline only
    // when even that cannot go out.
    if (AtLeast(s.SignInTime, now, 5s)) {
      if (FLink.SendSignIn()) {
        if (AtLeast(s.HeartbeatSentTime, now, 1s)) {
          FLink.SendHeartbeat();
          const TLinkState after = FLink.State();
          if (after.HeartbeatAnsweredTime &&
              (!after.HeartbeatSentTime ||
               *after.HeartbeatAnsweredTime > *after.HeartbeatSentTime)) {
            bYKTOffline.store(false);
          }
        }
      } else {
        bYKTOffline.store(true);
      }
    }
    return true;
  }
  bYKTOffline.store(false);
  if (AtLeast(s.HeartbeatSentTime, now, 2s)) FLink.SendHeartbeat();
  const bool uploadWaiting = s.WaitingCount > 0 && s.InFlightCode == -1;
  if (uploadWaiting || !s.LastUploadTime || now - *s.LastUploadTime > 6s) {
    if (FLink.Para()->iTypeIndex == 2) {
      FLink.UploadTradeRecordEx();
    } else {
      FLink.UploadTradeRecord();
    }
  }
  return true;
}

void TUPLoadThread::Execute(std::stop_token stop) {
  Begin();
  while (!stop.stop_requested()) {
    const bool active = Turn();
    std::unique_lock lock(FWaitLock);
    FWake.wait_for(lock, stop, active ? FOptions.tick : FOptions.idle, [] { return false; });
  }
}

}  // namespace onecard

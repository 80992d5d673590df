#pragma once
// The one-card link thread: signs in, keeps the link alive with heartbeats,
// says whether the server counts as offline (bYKTOffline) and uploads the
// stored card trades one at a time. Every interval is counted on the link's
// steady clock.

#include "Public/AppRunClass.h"
#include "payment/onecard/OneCardLink.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace onecard {

class TUPLoadThread : public TBackgroundThread {
 public:
  struct TOptions {
    std::chrono::milliseconds tick{50};
    std::chrono::milliseconds idle{200};
    // Tests drive Begin() and Turn() themselves.
    bool run = true;
  };

  // Resets the link state, registers the callback and opens the socket,
  // then starts the thread. `link` must outlive it.
  TUPLoadThread(bool paused, TOneCardLink& link);
  TUPLoadThread(bool paused, TOneCardLink& link, TOptions options);
  ~TUPLoadThread() override;

  // Asks the loop to end; a wait in it ends at once.
  void Terminate() override;
  // Returns once the loop has ended and the socket is closed.
  void WaitFor() override;

  std::atomic<bool> Paused;

  // The sign-in at the start.
  void Begin();
  // One turn of the loop; false when it only idled.
  bool Turn();

 private:
  void Execute(std::stop_token stop);

  TOneCardLink& FLink;
  const TOptions FOptions;
  std::mutex FWaitLock;
  std::condition_variable_any FWake;
  std::jthread FThread;
};

}  // namespace onecard

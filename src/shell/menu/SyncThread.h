#pragma once
// The re-sync thread of the main menu: every 30 seconds it brings the dish
// catalogue and the dish arrangement of the run-time context in line with
// the database, and loads the card lists when they are not loaded yet. While
// a pass runs, bSyncBusy (MenuServer.h) is set.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

class Twaress;
class TArrangeDishs;
class TBAWLists;

class TSyncThread {
 public:
  static constexpr std::chrono::milliseconds kPeriod{30000};

  // Starts at once; the first pass comes one period after creation. The
  // containers are kept alive by the thread while it runs.
  TSyncThread(bool paused, std::shared_ptr<Twaress> waress, std::shared_ptr<TArrangeDishs> arrange,
              std::chrono::milliseconds period = kPeriod,
              std::shared_ptr<TBAWLists> cards = nullptr);
  // Terminate, then WaitFor.
  ~TSyncThread();
  TSyncThread(const TSyncThread&) = delete;
  TSyncThread& operator=(const TSyncThread&) = delete;

  // Asks the thread to end; a wait in progress ends at once.
  void Terminate();
  // Returns once the thread has ended (a pass in progress is finished).
  void WaitFor();

  void SetPaused(bool paused);
  // Passes finished so far, whether or not they succeeded.
  int Passes() const { return passes_.load(); }

 private:
  void Execute(std::stop_token stop);
  // Waits up to `time`; false when the thread is to end.
  bool Sleep(std::stop_token stop, std::chrono::milliseconds time);
  void SyncOnce();

  std::shared_ptr<Twaress> waress_;
  std::shared_ptr<TArrangeDishs> arrange_;
  std::shared_ptr<TBAWLists> cards_;
  const std::chrono::milliseconds period_;
  std::atomic<bool> paused_;
  std::atomic<int> passes_{0};
  std::chrono::steady_clock::time_point lastSync_;
  std::mutex waitLock_;
  std::condition_variable_any wake_;
  std::jthread thread_;
};

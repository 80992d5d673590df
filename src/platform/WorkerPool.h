#pragma once
// The shared worker pool: jobs that run at once, after a delay, repeatedly,
// or on the GUI thread, and named signals that wake the jobs waiting on them.
// Time is counted in ticks of 0.1 ms from a steady counter.
//
// Every job belongs to an owner (any address, usually the object the job
// works on). Clearing a job or an owner drops what is still queued and then
// waits for a run already in progress, so that no job outlives the object it
// uses. A job may clear itself or its own owner; that never waits for the
// calling run.
//
// Do not clear, from the GUI thread, a worker job that is itself waiting for
// the GUI thread: that wait can never end.

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

namespace platform {

using JobHandle = int64_t;  // > 0; 0 means "no job"

constexpr int64_t kTicksPerMs = 10;
constexpr int64_t kTicksPerSecond = 10000;

// The pool's time stamp: ticks of 0.1 ms from an arbitrary start, never
// going back.
int64_t TickNow();

enum class RunOn { Worker, Gui };

class WorkerPool {
 public:
  // threads 0: as many as the machine has cores, between 2 and 8. GUI jobs
  // run on the thread of the application object (or, without one, on the
  // thread that makes the pool, whenever it processes events).
  explicit WorkerPool(int threads = 0);
  // Shutdown().
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  JobHandle Post(const void* owner, std::function<void()> job, RunOn where = RunOn::Worker);
  JobHandle PostDelayed(const void* owner, int64_t delayTicks, std::function<void()> job,
                        RunOn where = RunOn::Worker);
  // First run after firstDelayTicks, then intervalTicks after each run ends,
  // for as long as the job returns true. Runs of one job never overlap.
  JobHandle PostRepeating(const void* owner, int64_t firstDelayTicks, int64_t intervalTicks,
                          std::function<bool()> job, RunOn where = RunOn::Worker);

  // Signals are named once and known by their number (> 0) afterwards;
  // registering a known name again gives its number.
  int RegisterSignal(std::string_view name);
  int FindSignal(std::string_view name) const;  // 0 when unknown
  // A wait stays registered, and runs once per raise, until it is cleared.
  JobHandle WaitSignal(const void* owner, int signal, std::function<void(intptr_t data)> job,
                       RunOn where = RunOn::Worker);
  // Queues one run of every job waiting on the signal; false for an unknown
  // signal.
  bool Signal(int signal, intptr_t data = 0);
  bool Signal(std::string_view name, intptr_t data = 0);

  void Clear(JobHandle handle);
  void ClearOwner(const void* owner);
  // Jobs of the owner that are still queued, timed, repeating or waiting.
  int PendingCount(const void* owner) const;

  // Drops every job, waits for the runs in progress and ends the threads.
  // Idempotent. Never call it from one of the pool's own jobs.
  void Shutdown();

  // Where an exception that escaped a job is reported (the pool goes on);
  // by default to stderr.
  using ErrorHandler = std::function<void(const char* what)>;
  void SetErrorHandler(ErrorHandler handler);

  struct Core;

 private:
  std::shared_ptr<Core> core_;
};

// The program's shared pool, made by the pool module's initialisation before
// the modules that post to it, and ended after them.
void InitWorkerPool(int threads = 0);
void FinalizeWorkerPool();
WorkerPool* Workers();

}  // namespace platform

/*
 * Runs posted functions on worker threads or on the GUI thread: once, repeatedly, or on a signal.
 * A job is entered in the jobs map under one mutex; Dispatch then puts a run of it in the ready
 * queue for a worker or posts it to the GUI event loop, and timed jobs pass through the timer
 * thread first. Both ways end in Execute, which counts the run, calls the function without the
 * mutex and decides whether the job lives on. Clearing a job waits for its runs on other threads,
 * and Shutdown does the same for the whole pool.
 */
#include "platform/WorkerPool.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace platform {

// Ticks of 100 microseconds on the steady clock, so 10000 make a second and setting the PC's time
// moves no due job.
int64_t TickNow() {
  using namespace std::chrono;
  return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count() / 100;
}

namespace {

// Once ends after its run, Repeat goes on while its function returns true, and Wait stays until
// cleared, with one run for each signal.
enum class Kind { Once, Repeat, Wait };

// The function that matches `kind` is the one set. The fields above the guarded ones are final
// once the job is in the map, so Execute reads them without the lock.
struct Job {
  JobHandle handle = 0;
  const void* owner = nullptr;
  RunOn where = RunOn::Worker;
  Kind kind = Kind::Once;
  std::function<void()> once;
  std::function<bool()> repeat;
  std::function<void(intptr_t)> wait;
  int signal = 0;
  int64_t interval = 0;
  // The fields below are guarded by Core::m.
  bool cancelled = false;
  int running = 0;
};

// One start of a job. A Wait job can have several queued, each with its own signal's data.
struct Run {
  std::shared_ptr<Job> job;
  intptr_t data = 0;
};

// The jobs this thread is running right now, innermost last (a GUI job that
// processes events can run another one inside it).
thread_local std::vector<const Job*> tRunning;

// Counts rather than searches, because a Wait job that processes events on the GUI thread can be
// run again inside itself.
int RunningHere(const Job* job) {
  return static_cast<int>(std::count(tRunning.begin(), tRunning.end(), job));
}

std::chrono::steady_clock::duration TicksToDuration(int64_t ticks) {
  return std::chrono::microseconds(ticks * 100);
}

}  // namespace

// Shared, because a run queued to the GUI thread holds a reference and may reach Execute after the
// pool object is gone; it then finds `stopping` set and does nothing.
struct WorkerPool::Core : std::enable_shared_from_this<WorkerPool::Core> {
  mutable std::mutex m;
  std::condition_variable_any workCv;   // ready runs or stop
  std::condition_variable_any timerCv;  // timed jobs changed or stop
  std::condition_variable_any doneCv;   // a run ended
  std::deque<Run> ready;
  std::multimap<int64_t, std::shared_ptr<Job>> timed;
  std::map<JobHandle, std::shared_ptr<Job>> jobs;  // every live job, oldest first
  std::vector<std::string> signalNames;            // signal n is signalNames[n - 1]
  JobHandle nextHandle = 1;
  bool stopping = false;
  int runningTotal = 0;
  QObject* gui = nullptr;
  ErrorHandler onError;
  std::vector<std::jthread> threads;

  void Report(const char* what) {
    ErrorHandler handler;
    {
      // The handler is copied out and called without m, so it may call the pool itself.
      std::lock_guard guard(m);
      handler = onError;
    }
    if (handler) {
      handler(what);
    } else {
      std::fprintf(stderr, "worker job failed: %s\n", what);
    }
  }

  // Caller holds m.
  JobHandle Add(std::shared_ptr<Job> job, int64_t delayTicks) {
    // 0 means refused; real handles start at 1 and are not reused.
    if (stopping) return 0;
    job->handle = nextHandle++;
    jobs.emplace(job->handle, job);
    // A one-off job without delay goes straight to Dispatch; a repeating one passes through
    // `timed` even with delay 0, due at once.
    if (delayTicks <= 0 && job->kind != Kind::Repeat) {
      Dispatch(job, 0);
    } else {
      timed.emplace(TickNow() + std::max<int64_t>(delayTicks, 0), job);
      timerCv.notify_all();
    }
    return job->handle;
  }

  // Caller holds m.
  void Dispatch(const std::shared_ptr<Job>& job, intptr_t data) {
    if (job->where == RunOn::Worker || gui == nullptr) {
      ready.push_back(Run{job, data});
      workCv.notify_one();
      return;
    }
    std::shared_ptr<Core> self = shared_from_this();
    // This has to be queued: Execute locks m, which the caller holds, so a direct call on the GUI
    // thread would block on itself.
    QMetaObject::invokeMethod(
        gui, [self, job, data] { self->Execute(job, data); }, Qt::QueuedConnection);
  }

  void Execute(const std::shared_ptr<Job>& job, intptr_t data) {
    {
      std::lock_guard guard(m);
      // Check and count happen under one lock, so CancelAndWait either stops the run here or sees
      // it in `running` and waits for it.
      if (job->cancelled || stopping) return;
      ++job->running;
      ++runningTotal;
    }
    tRunning.push_back(job.get());
    // Stays false when a repeating job throws, so an exception ends that job.
    bool again = false;
    try {
      switch (job->kind) {
        case Kind::Once:
          job->once();
          break;
        case Kind::Repeat:
          again = job->repeat();
          break;
        case Kind::Wait:
          job->wait(data);
          break;
      }
    } catch (const std::exception& e) {
      Report(e.what());
    } catch (...) {
      Report("unknown exception");
    }
    tRunning.pop_back();
    std::lock_guard guard(m);
    --job->running;
    --runningTotal;
    if (job->kind == Kind::Once) {
      job->cancelled = true;
      jobs.erase(job->handle);
    } else if (job->kind == Kind::Repeat) {
      // A job started at tick 1000 and finished at 1300 with interval 100 is due again at 1400.
      // One cleared during its run takes neither branch, as CancelAndWait has removed it already.
      if (again && !job->cancelled && !stopping) {
        // The interval counts from the end of a run, so a slow run (a
        // request that times out) is never followed by a burst of catch-up
        // runs.
        timed.emplace(TickNow() + job->interval, job);
        timerCv.notify_all();
      } else if (!job->cancelled) {
        job->cancelled = true;
        jobs.erase(job->handle);
      }
    }
    doneCv.notify_all();
  }

  // Caller holds m (through lock). Marks the jobs cancelled, forgets them,
  // and waits until no run of them is in progress except this thread's own.
  void CancelAndWait(std::unique_lock<std::mutex>& lock,
                     std::vector<std::shared_ptr<Job>> victims) {
    if (victims.empty()) return;
    for (auto& job : victims) {
      job->cancelled = true;
      jobs.erase(job->handle);
    }
    auto isVictim = [&](const std::shared_ptr<Job>& job) {
      return std::find(victims.begin(), victims.end(), job) != victims.end();
    };
    // Runs already posted to the GUI thread cannot be taken back here; Execute drops them when it
    // sees `cancelled`.
    std::erase_if(ready, [&](const Run& run) { return isVictim(run.job); });
    std::erase_if(timed, [&](const auto& entry) { return isVictim(entry.second); });
    // A job that clears itself has one run in progress and one on this thread, so 1 <= 1 and it
    // does not wait. From another thread it is 1 <= 0, and the wait lasts until that run ends.
    // Waiting releases m, which Execute needs to finish.
    doneCv.wait(lock, [&] {
      return std::all_of(victims.begin(), victims.end(), [](const std::shared_ptr<Job>& job) {
        return job->running <= RunningHere(job.get());
      });
    });
  }

  void WorkerLoop(std::stop_token stop) {
    while (true) {
      Run run;
      {
        std::unique_lock lock(m);
        workCv.wait(lock, stop, [&] { return !ready.empty() || stopping; });
        // Stopping comes before the queue: runs still in `ready` are dropped, not worked off.
        if (stopping || stop.stop_requested()) return;
        run = std::move(ready.front());
        ready.pop_front();
      }
      Execute(run.job, run.data);
    }
  }

  // Holds m except while waiting, as Dispatch requires. Jobs never run on this thread, so a slow
  // one does not hold up the due times of others.
  void TimerLoop(std::stop_token stop) {
    std::unique_lock lock(m);
    while (!stopping && !stop.stop_requested()) {
      if (timed.empty()) {
        timerCv.wait(lock, stop, [&] { return !timed.empty() || stopping; });
        continue;
      }
      const int64_t due = timed.begin()->first;
      const int64_t now = TickNow();
      if (due <= now) {
        std::shared_ptr<Job> job = timed.begin()->second;
        timed.erase(timed.begin());
        if (!job->cancelled) Dispatch(job, 0);
        continue;
      }
      const auto deadline = std::chrono::steady_clock::now() + TicksToDuration(due - now);
      // With 500 as the earliest due tick, a new job for 300 ends the wait early and one for 700
      // does not. If the first entry is cleared while others remain, the wait runs to its old
      // deadline and the loop looks again.
      timerCv.wait_until(lock, stop, deadline,
                         [&] { return stopping || timed.empty() || timed.begin()->first < due; });
    }
  }
};

WorkerPool::WorkerPool(int threads) : core_(std::make_shared<Core>()) {
  if (threads <= 0) {
    // hardware_concurrency may return 0, which gives 2 threads; 16 cores give 8.
    threads = std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 2, 8);
  }
  // Context object for GUI runs: they execute on the thread it lives on, the application's if
  // there is one.
  core_->gui = new QObject();
  if (QCoreApplication* app = QCoreApplication::instance()) core_->gui->moveToThread(app->thread());
  // A plain pointer, since a shared one held by the threads would keep the core alive through
  // itself. Shutdown joins them before the pool lets go of it.
  Core* core = core_.get();
  core_->threads.emplace_back([core](std::stop_token stop) { core->TimerLoop(stop); });
  for (int i = 0; i < threads; ++i) {
    core_->threads.emplace_back([core](std::stop_token stop) { core->WorkerLoop(stop); });
  }
}

WorkerPool::~WorkerPool() { Shutdown(); }

JobHandle WorkerPool::Post(const void* owner, std::function<void()> job, RunOn where) {
  return PostDelayed(owner, 0, std::move(job), where);
}

JobHandle WorkerPool::PostDelayed(const void* owner, int64_t delayTicks, std::function<void()> job,
                                  RunOn where) {
  auto entry = std::make_shared<Job>();
  entry->owner = owner;
  entry->where = where;
  entry->kind = Kind::Once;
  entry->once = std::move(job);
  std::lock_guard guard(core_->m);
  return core_->Add(std::move(entry), delayTicks);
}

JobHandle WorkerPool::PostRepeating(const void* owner, int64_t firstDelayTicks,
                                    int64_t intervalTicks, std::function<bool()> job, RunOn where) {
  auto entry = std::make_shared<Job>();
  entry->owner = owner;
  entry->where = where;
  entry->kind = Kind::Repeat;
  entry->repeat = std::move(job);
  entry->interval = std::max<int64_t>(intervalTicks, 0);
  std::lock_guard guard(core_->m);
  return core_->Add(std::move(entry), firstDelayTicks);
}

int WorkerPool::RegisterSignal(std::string_view name) {
  std::lock_guard guard(core_->m);
  auto& names = core_->signalNames;
  const auto it = std::find(names.begin(), names.end(), name);
  // Names are not removed, so a number stays valid: registering A, B, A gives 1, 2, 1.
  if (it != names.end()) return static_cast<int>(it - names.begin()) + 1;
  names.emplace_back(name);
  return static_cast<int>(names.size());
}

int WorkerPool::FindSignal(std::string_view name) const {
  std::lock_guard guard(core_->m);
  const auto& names = core_->signalNames;
  const auto it = std::find(names.begin(), names.end(), name);
  return it == names.end() ? 0 : static_cast<int>(it - names.begin()) + 1;
}

JobHandle WorkerPool::WaitSignal(const void* owner, int signal,
                                 std::function<void(intptr_t data)> job, RunOn where) {
  auto entry = std::make_shared<Job>();
  entry->owner = owner;
  entry->where = where;
  entry->kind = Kind::Wait;
  entry->wait = std::move(job);
  entry->signal = signal;
  std::lock_guard guard(core_->m);
  if (core_->stopping || signal <= 0 || signal > static_cast<int>(core_->signalNames.size())) {
    return 0;
  }
  entry->handle = core_->nextHandle++;
  core_->jobs.emplace(entry->handle, std::move(entry));
  // `entry` has been moved from, but the lock is still held, so this is the handle just given out.
  return core_->nextHandle - 1;
}

bool WorkerPool::Signal(int signal, intptr_t data) {
  std::lock_guard guard(core_->m);
  if (signal <= 0 || signal > static_cast<int>(core_->signalNames.size())) return false;
  // A signal is not remembered: the jobs waiting now get a run, oldest first, and later ones miss
  // it. Two quick signals can have one worker job running on two threads at once.
  for (auto& [handle, job] : core_->jobs) {
    if (job->kind == Kind::Wait && job->signal == signal && !job->cancelled) {
      core_->Dispatch(job, data);
    }
  }
  return true;
}

bool WorkerPool::Signal(std::string_view name, intptr_t data) {
  // An unknown name becomes 0, which the other overload refuses with false.
  return Signal(FindSignal(name), data);
}

void WorkerPool::Clear(JobHandle handle) {
  std::unique_lock lock(core_->m);
  const auto it = core_->jobs.find(handle);
  if (it == core_->jobs.end()) return;
  // The list copies the shared pointer, so the job survives the erasing of its map entry.
  core_->CancelAndWait(lock, {it->second});
}

void WorkerPool::ClearOwner(const void* owner) {
  std::unique_lock lock(core_->m);
  std::vector<std::shared_ptr<Job>> victims;
  // Collected first, because CancelAndWait erases from the map walked here.
  for (auto& [handle, job] : core_->jobs) {
    if (job->owner == owner) victims.push_back(job);
  }
  core_->CancelAndWait(lock, std::move(victims));
}

int WorkerPool::PendingCount(const void* owner) const {
  std::lock_guard guard(core_->m);
  // Jobs in progress and waiting for signals count too, as they stay in the map.
  return static_cast<int>(
      std::count_if(core_->jobs.begin(), core_->jobs.end(),
                    [owner](const auto& e) { return e.second->owner == owner; }));
}

void WorkerPool::Shutdown() {
  QObject* gui = nullptr;
  std::vector<std::jthread> threads;
  {
    std::unique_lock lock(core_->m);
    if (core_->stopping) return;
    core_->stopping = true;
    for (auto& [handle, job] : core_->jobs) job->cancelled = true;
    core_->jobs.clear();
    core_->ready.clear();
    core_->timed.clear();
    gui = std::exchange(core_->gui, nullptr);
    // Moved out so that the join below happens without m, which the threads need to finish.
    threads = std::move(core_->threads);
  }
  core_->workCv.notify_all();
  core_->timerCv.notify_all();
  for (auto& t : threads) t.request_stop();
  threads.clear();  // joins; the workers finish the run they are in first
  {
    // A GUI run may still be in progress when the pool ends off the GUI
    // thread.
    std::unique_lock lock(core_->m);
    // Runs on this thread's own stack cannot end before Shutdown returns, so they are not waited
    // for.
    const int mine = static_cast<int>(tRunning.size());
    core_->doneCv.wait(lock, [&] { return core_->runningTotal <= mine; });
  }
  if (gui != nullptr) {
    // Queued GUI runs go with their context object; they would find the pool
    // stopped anyway.
    if (gui->thread() == QThread::currentThread()) {
      delete gui;
    } else {
      // A QObject may not be deleted from another thread while its own may be delivering events to
      // it.
      gui->deleteLater();
    }
  }
}

void WorkerPool::SetErrorHandler(ErrorHandler handler) {
  std::lock_guard guard(core_->m);
  core_->onError = std::move(handler);
}

namespace {
std::atomic<WorkerPool*> gPool{nullptr};
}

void InitWorkerPool(int threads) {
  if (gPool.load() != nullptr) return;
  auto* pool = new WorkerPool(threads);
  WorkerPool* expected = nullptr;
  // When two threads get here together, the loser deletes its own pool.
  if (!gPool.compare_exchange_strong(expected, pool)) delete pool;
}

// The pointer is cleared first, so jobs finishing during the shutdown get null from Workers().
void FinalizeWorkerPool() { delete gPool.exchange(nullptr); }

WorkerPool* Workers() { return gPool.load(); }

}  // namespace platform

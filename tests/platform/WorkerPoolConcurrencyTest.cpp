/*
 * Checks WorkerPool with real threads and a real clock. Jobs start at once, after a delay,
 * repeatedly or on a signal, and each is filed under an owner address by which pending work can be
 * counted and cleared. The tests wait for a Gate that a job opens, or poll with Eventually, and
 * sleep for a short time where they must show that something does not happen. Delays and intervals
 * are in TickNow units of a tenth of a millisecond, so 200 means 20 ms.
 */
#include "platform/WorkerPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/Gate.h"

using platform::RunOn;
using platform::TickNow;
using platform::WorkerPool;
using namespace std::chrono_literals;

namespace {

// Waits (without a fixed sleep) until the condition holds.
template <class F>
bool Eventually(F done, std::chrono::milliseconds limit = 10s) {
  // A steady clock, so that a change of the system time cannot shorten or stretch the limit.
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

int kOwner = 0;  // two owners: only their addresses matter
int kOther = 0;

}  // namespace

TEST(WorkerPool, TicksAreTenthsOfAMillisecond) {
  const int64_t start = TickNow();
  std::this_thread::sleep_for(20ms);
  const int64_t passed = TickNow() - start;
  // 20 ms are 200 ticks, and sleep_for does not return early. The upper bound leaves two seconds
  // for a busy machine and still catches a clock in microseconds, which would count at least
  // 20000.
  EXPECT_GE(passed, 200);
  EXPECT_LT(passed, 20000);
}

TEST(WorkerPool, ImmediateJobRunsOnAWorkerThread) {
  WorkerPool pool(2);
  Gate ran;
  std::thread::id where;
  // A positive return value is a handle for the job; 0 means that the pool refused it.
  EXPECT_GT(pool.Post(&kOwner,
                      [&] {
                        where = std::this_thread::get_id();
                        ran.Open();
                      }),
            0);
  ASSERT_TRUE(ran.Wait());
  EXPECT_NE(where, std::this_thread::get_id());
}

TEST(WorkerPool, DelayedJobsRunInTheOrderOfTheirTime) {
  // With one worker, a delay must not occupy the thread, and the later job is posted first.
  // Running in posting order would put "late" in front.
  WorkerPool pool(1);
  std::mutex m;
  std::vector<std::pair<std::string, int64_t>> runs;
  auto note = [&](const char* name) {
    std::lock_guard guard(m);
    runs.emplace_back(name, TickNow());
  };
  // Taken before both posts, so the measured delays can come out longer than the real ones but not
  // shorter.
  const int64_t posted = TickNow();
  pool.PostDelayed(&kOwner, 800, [&] { note("late"); });
  pool.PostDelayed(&kOwner, 300, [&] { note("early"); });
  ASSERT_TRUE(Eventually([&] {
    std::lock_guard guard(m);
    return runs.size() == 2;
  }));
  EXPECT_EQ(runs[0].first, "early");
  EXPECT_EQ(runs[1].first, "late");
  EXPECT_GE(runs[0].second - posted, 300);
  EXPECT_GE(runs[1].second - posted, 800);
}

TEST(WorkerPool, RepeatingJobRunsUntilItSaysStop) {
  WorkerPool pool(4);
  std::atomic<int> runs{0};
  std::atomic<int> overlapping{0};
  std::atomic<int> inside{0};
  std::mutex m;
  std::vector<int64_t> starts;
  pool.PostRepeating(&kOwner, 0, 200, [&] {
    // fetch_add returns the count before this run entered. Anything but 0 means that another run
    // of the same job is still inside.
    if (inside.fetch_add(1) != 0) overlapping.fetch_add(1);
    {
      std::lock_guard guard(m);
      starts.push_back(TickNow());
    }
    // Makes a run last at least 50 ticks, so that an interval counted from the start of a run
    // would show up as a gap below 250.
    std::this_thread::sleep_for(5ms);
    inside.fetch_sub(1);
    // Returning true asks for another run. The expression gives true, true, false, which makes
    // three runs.
    return runs.fetch_add(1) + 1 < 3;
  });
  ASSERT_TRUE(Eventually([&] { return pool.PendingCount(&kOwner) == 0; }));
  EXPECT_EQ(runs.load(), 3);
  EXPECT_EQ(overlapping.load(), 0);
  std::lock_guard guard(m);
  ASSERT_EQ(starts.size(), 3u);
  // The interval counts from the end of the run before.
  EXPECT_GE(starts[1] - starts[0], 200 + 50);
  EXPECT_GE(starts[2] - starts[1], 200 + 50);
}

TEST(WorkerPool, SignalsWakeEveryWaiterWithTheirData) {
  WorkerPool pool(2);
  const int id = pool.RegisterSignal("Multicase.Start");
  EXPECT_GT(id, 0);
  // Registering a known name gives back its id, so separate parts of a program can meet on the
  // name alone. FindSignal answers 0 for an unknown name and does not create it.
  EXPECT_EQ(pool.RegisterSignal("Multicase.Start"), id);
  const int other = pool.RegisterSignal("ShowLoad.Start");
  EXPECT_NE(other, id);
  EXPECT_EQ(pool.FindSignal("ShowLoad.Start"), other);
  EXPECT_EQ(pool.FindSignal("Nothing.Start"), 0);
  EXPECT_FALSE(pool.Signal("Nothing.Start"));

  std::atomic<intptr_t> a{-1}, b{-1};
  std::atomic<int> aRuns{0}, bRuns{0}, otherRuns{0};
  // The data is stored before the counter goes up, so once a test sees the new count it can also
  // read the matching value.
  const auto ha = pool.WaitSignal(&kOwner, id, [&](intptr_t d) {
    a = d;
    aRuns.fetch_add(1);
  });
  pool.WaitSignal(&kOther, id, [&](intptr_t d) {
    b = d;
    bRuns.fetch_add(1);
  });
  pool.WaitSignal(&kOwner, other, [&](intptr_t) { otherRuns.fetch_add(1); });
  EXPECT_TRUE(pool.Signal(id, 7));
  ASSERT_TRUE(Eventually([&] { return aRuns == 1 && bRuns == 1; }));
  EXPECT_EQ(a.load(), 7);
  EXPECT_EQ(b.load(), 7);
  // A wait stays until it is cleared.
  pool.Clear(ha);
  EXPECT_TRUE(pool.Signal("Multicase.Start", 9));
  ASSERT_TRUE(Eventually([&] { return bRuns == 2; }));
  EXPECT_EQ(b.load(), 9);
  // The second signal reached the other waiter, so an unchanged 1 here comes from the cleared
  // handle and not from a signal that got lost.
  EXPECT_EQ(aRuns.load(), 1);
  EXPECT_EQ(otherRuns.load(), 0);
}

TEST(WorkerPool, ClearingAnOwnerDropsItsJobsAndWaitsForTheRunningOne) {
  // A single worker, held at the release gate by the first job, guarantees that the next job is
  // still queued when the owner is cleared.
  WorkerPool pool(1);
  Gate started, release;
  std::atomic<bool> firstDone{false}, queuedRan{false}, delayedRan{false}, otherRan{false};
  pool.Post(&kOwner, [&] {
    started.Open();
    release.Wait();
    // Stretches the end of the job, so a ClearOwner that returned as soon as the gate opened would
    // find firstDone still false.
    std::this_thread::sleep_for(20ms);
    firstDone = true;
  });
  pool.Post(&kOwner, [&] { queuedRan = true; });
  pool.PostDelayed(&kOwner, 10, [&] { delayedRan = true; });
  const int signal = pool.RegisterSignal("s");
  pool.WaitSignal(&kOwner, signal, [&](intptr_t) { queuedRan = true; });
  ASSERT_TRUE(started.Wait());

  std::atomic<bool> cleared{false};
  // Needs no atomic: it is read after the clearing thread has been joined.
  bool doneWhenCleared = false;
  std::thread clearer([&] {
    pool.ClearOwner(&kOwner);
    doneWhenCleared = firstDone.load();
    cleared = true;
  });
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(cleared.load()) << "returned while the job still ran";
  release.Open();
  clearer.join();
  EXPECT_TRUE(doneWhenCleared);
  EXPECT_EQ(pool.PendingCount(&kOwner), 0);

  // Another owner's work goes on; the cleared jobs never run.
  pool.Post(&kOther, [&] { otherRan = true; });
  // The owner's wait on this signal was dropped with its jobs, so the signal must not set
  // queuedRan.
  pool.Signal(signal);
  ASSERT_TRUE(Eventually([&] { return otherRan.load(); }));
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(queuedRan.load());
  EXPECT_FALSE(delayedRan.load());
}

TEST(WorkerPool, AJobMayClearItsOwnOwner) {
  WorkerPool pool(2);
  std::atomic<int> runs{0};
  Gate cleared;
  // ClearOwner waits for the owner's running job, but here the caller is that job, and waiting for
  // itself would block forever. The clear must also outweigh the true returned afterwards, which
  // would otherwise ask for another run.
  pool.PostRepeating(&kOwner, 0, 10, [&] {
    runs.fetch_add(1);
    pool.ClearOwner(&kOwner);
    cleared.Open();
    return true;
  });
  ASSERT_TRUE(cleared.Wait());
  // The interval of 10 ticks is 1 ms, so 30 ms leave room for many more runs if the series had
  // survived.
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(runs.load(), 1);
  EXPECT_EQ(pool.PendingCount(&kOwner), 0);
}

TEST(WorkerPool, ShutdownWaitsForRunningJobsButNotForDelays) {
  auto pool = std::make_unique<WorkerPool>(2);
  Gate started;
  std::atomic<bool> finished{false}, delayedRan{false};
  pool->PostDelayed(&kOwner, 36000000, [&] { delayedRan = true; });  // an hour
  pool->Post(&kOwner, [&] {
    started.Open();
    std::this_thread::sleep_for(50ms);
    finished = true;
  });
  ASSERT_TRUE(started.Wait());
  const auto begin = std::chrono::steady_clock::now();
  // Shutdown has to let the 50 ms job finish and drop the delayed one. Waiting for the delay would
  // take 3600 seconds, far above the 5 seconds checked below.
  pool->Shutdown();
  EXPECT_TRUE(finished.load());
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 5s);
  EXPECT_EQ(pool->Post(&kOwner, [] {}), 0) << "a stopped pool takes no jobs";
  pool.reset();
  EXPECT_FALSE(delayedRan.load());
}

TEST(WorkerPool, AFailingJobIsReportedAndThePoolGoesOn) {
  WorkerPool pool(1);
  std::mutex m;
  std::string reported;
  pool.SetErrorHandler([&](const char* what) {
    std::lock_guard guard(m);
    reported = what;
  });
  Gate next;
  pool.Post(&kOwner, [] { throw std::runtime_error("engine gone"); });
  // The single worker reaches this job after the failing one, so the open gate shows both that the
  // thread survived the exception and that the report has been made.
  pool.Post(&kOwner, [&] { next.Open(); });
  ASSERT_TRUE(next.Wait());
  std::lock_guard guard(m);
  EXPECT_EQ(reported, "engine gone");
}

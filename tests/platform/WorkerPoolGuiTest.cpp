// GUI-thread jobs need the application's event loop, so they are tested
// apart from the thread tests.
#include "platform/WorkerPool.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <atomic>
#include <thread>

using platform::RunOn;
using platform::WorkerPool;

namespace {

int kOwner = 0;

// Pumps the event loop until the condition holds or the time is up. The condition is tested once
// more at the end, so work done by the last round of events still counts.
bool Spin(const std::function<bool()>& done, int ms = 10000) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  return done();
}

}  // namespace

TEST(WorkerPoolGui, GuiJobsRunOnTheApplicationThread) {
  WorkerPool pool(2);
  QThread* gui = QCoreApplication::instance()->thread();
  std::atomic<QThread*> immediate{nullptr}, delayed{nullptr}, waited{nullptr};
  std::atomic<intptr_t> data{0};
  const int signal = pool.RegisterSignal("ShowLoad.Start");
  pool.WaitSignal(
      &kOwner, signal,
      [&](intptr_t d) {
        waited = QThread::currentThread();
        data = d;
      },
      RunOn::Gui);
  // Posted from a worker, as a job that touches a screen would be.
  std::thread poster([&] {
    pool.Post(
        &kOwner, [&] { immediate = QThread::currentThread(); }, RunOn::Gui);
    // 200 ticks are 20 ms. The pool has to time the delay and then hand the job to the GUI thread.
    pool.PostDelayed(
        &kOwner, 200, [&] { delayed = QThread::currentThread(); }, RunOn::Gui);
    pool.Signal(signal, 1);
  });
  // Joining before any events are pumped works only because posting a GUI job does not wait for
  // it; a blocking post would deadlock here.
  poster.join();
  ASSERT_TRUE(Spin([&] { return immediate && delayed && waited; }));
  EXPECT_EQ(immediate.load(), gui);
  EXPECT_EQ(delayed.load(), gui);
  EXPECT_EQ(waited.load(), gui);
  EXPECT_EQ(data.load(), 1);
}

TEST(WorkerPoolGui, AClearedGuiJobNeverRuns) {
  // Plain flags are enough, because GUI jobs run on this same thread inside Spin.
  WorkerPool pool(1);
  bool ran = false, other = false;
  const auto handle = pool.Post(
      &kOwner, [&] { ran = true; }, RunOn::Gui);
  // This later job marks the moment when the first one's turn has passed. It has no owner, which
  // the pool accepts.
  pool.Post(
      nullptr, [&] { other = true; }, RunOn::Gui);
  // No events have been pumped since the post, so the job cannot have started yet.
  pool.Clear(handle);
  ASSERT_TRUE(Spin([&] { return other; }));
  EXPECT_FALSE(ran);
}

// The frame path under threads: conversions on the pool, readers of the
// picture, and Stop while a conversion is reading the block.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "support/Gate.h"
#include "engine/ConnEKTO.h"
#include "engine/EngineTestSupport.h"
#include "platform/WorkerPool.h"

using namespace std::chrono_literals;

namespace {

// For example smvc1234stop for process 1234: the process id keeps two test runs at the same time
// from using one block.
QString ShmNameForTest(const char* what) {
  return QStringLiteral("smvc%1%2")
      .arg(QCoreApplication::applicationPid())
      .arg(QString::fromLatin1(what));
}

// Call it before the first notice: the lock covers the FrameShm fields, but the block itself is
// written without one, which works only while no conversion reads it.
void Frame(TestBlock& block, TEKTO& client, int w, int h) {
  block.Put16(0, w);
  block.Put16(2, h);
  block.PaintPixels(6, w, h);
  std::lock_guard guard(client.FrameLock);
  client.FrameShm.frame_width_byte_offset = 0;
  client.FrameShm.frame_height_byte_offset = 2;
  client.FrameShm.frame_offset = 6;
}

}  // namespace

// Stop must not close the view while a conversion reads it: it waits for the
// running job, and only then lets the block go.
TEST(FrameConcurrency, StopWaitsForTheRunningConversion) {
  platform::WorkerPool pool(2);
  LogCapture log;
  TEKTO client(1, &pool);
  client.ShmName = ShmNameForTest("stop");
  const int w = 320, h = 240;
  TestBlock block(client.ShmName, 6 + w * h * 3);
  ASSERT_TRUE(block.Ok());
  Frame(block, client, w, h);

  const std::thread::id gui = std::this_thread::get_id();
  Gate inConversion, release;
  // The conversion asks for the time, so the clock doubles as a place to stop it: on a pool thread
  // it reports its arrival and waits for release. The test's own thread passes straight through,
  // or a call that reads the clock there would block.
  client.Clock = [&]() -> int64_t {
    if (std::this_thread::get_id() != gui) {
      inConversion.Open();
      release.Wait();
    }
    return 0;
  };
  ASSERT_TRUE(client.FrameNotice(QString::number(block.Size())));
  ASSERT_TRUE(inConversion.Wait());

  std::atomic<bool> stopped{false};
  // Starts as true so that the check fails unless the releaser really saw Stop still waiting. It
  // is a plain bool because it is read after the join.
  bool stoppedBeforeRelease = true;
  std::thread releaser([&] {
    std::this_thread::sleep_for(100ms);
    stoppedBeforeRelease = stopped.load();
    release.Open();
  });
  client.Stop();
  stopped = true;
  releaser.join();
  EXPECT_FALSE(stoppedBeforeRelease) << "Stop returned while the conversion still ran";
  EXPECT_NE(client.LastFrameTick.load(), TEKTO::kNever) << "the conversion finished reading";
  EXPECT_EQ(client.FrameBitmap.size(), QSize(w, h));
  std::lock_guard guard(client.FrameLock);
  EXPECT_EQ(client.ShmClient, nullptr);
}

// Notices at full speed, conversions on the pool, readers copying the
// picture, and Stop in the middle of it all.
TEST(FrameConcurrency, ConversionsReadersAndStop) {
  platform::WorkerPool pool(4);
  LogCapture log;
  TEKTO client(1, &pool);
  client.ShmName = ShmNameForTest("load");
  const int w = 640, h = 480;
  TestBlock block(client.ShmName, 6 + w * h * 3);
  ASSERT_TRUE(block.Ok());
  Frame(block, client, w, h);
  std::atomic<int64_t> now{0};
  client.Clock = [&] { return now.load(); };
  std::atomic<int> converted{0};
  pool.WaitSignal(&converted, pool.RegisterSignal("Multicase.Start"),
                  [&](intptr_t) { converted++; });

  std::atomic<bool> done{false};
  std::atomic<int> badCopies{0}, copies{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < 2; ++i) {
    readers.emplace_back([&] {
      while (!done.load()) {
        QImage copy;
        {
          std::lock_guard guard(client.FrameLock);
          // A deep copy, so the lock is held for the copying alone and the comparison runs without
          // it.
          copy = client.FrameBitmap.copy();
        }
        if (copy.isNull()) continue;
        copies++;
        // The last row is the one a half-finished picture would get wrong. The block is not
        // changed after Frame, so it can be read without a lock.
        if (copy.size() != QSize(w, h) ||
            std::memcmp(copy.constScanLine(h - 1), block.Data() + 6 + (h - 1) * w * 3, w * 3) !=
                0) {
          badCopies++;
        }
      }
    });
  }
  const auto end = std::chrono::steady_clock::now() + 1s;
  while (std::chrono::steady_clock::now() < end && converted.load() < 20) {
    now += 2000;  // every notice may post and convert
    client.FrameNotice(QString::number(block.Size()));
    std::this_thread::sleep_for(1ms);
  }
  client.Stop();
  // Taken after Stop; both ways in are then tried with the clock far past the rate limits, so Stop
  // alone can keep the tick from changing.
  const int64_t last = client.LastFrameTick.load();
  now += 100000;
  client.FrameNotice(QStringLiteral("1"));
  client.DoShareMemory();
  done = true;
  for (auto& t : readers) t.join();
  EXPECT_GT(converted.load(), 0);
  EXPECT_GT(copies.load(), 0);
  EXPECT_EQ(badCopies.load(), 0);
  EXPECT_EQ(client.LastFrameTick.load(), last) << "nothing converts after Stop";
  EXPECT_EQ(pool.PendingCount(&client), 0);
  // The handler writes to converted, which is destroyed before the pool.
  pool.ClearOwner(&converted);
}

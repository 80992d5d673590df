// A process appending trades with their details, each trade one unit, is
// killed at random points. After each kill the queue must open, and hold
// every unit whose append had returned, once, in order, each whole: never a
// trade with only part of its details. Between the runs the test takes a
// random number of whole units off the front, as the record writer does.
//
// The kills are placed by the units the child reports, not by the clock, so
// a busy machine changes only how long the test takes.
#include "datastore/queue/MidData.h"

#include "datastore/queue/QueueTestSupport.h"
#include "support/PipedChild.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

#include <QDir>

#include <chrono>
#include <csignal>
#include <random>
#include <string>
#include <thread>

namespace {

struct RunResult {
  long lastAcked = -1;  // -1: nothing acknowledged
  int exitSignal = 0;
  bool reachedTarget = false;
};

// Starts the child at unit `first`. With `acks` above 0 it is killed `after`
// the moment it acknowledged that many units, somewhere in its next append;
// with 0, `after` its start (also while it opens the file).
RunResult RunAndKill(const QString& file, long first, long acks, std::chrono::microseconds after) {
  PipedChild child({QUEUE_UNIT_CRASH_CHILD, file.toStdString(), std::to_string(first)});
  RunResult result;
  if (!child.Started()) return result;
  const auto acked = [&](const std::string& line) { result.lastAcked = std::stol(line); };
  const long target = first + acks - 1;
  // Only a child that stopped appending altogether runs into the limit.
  result.reachedTarget =
      acks == 0 || child.ReadUntil(
                       acked, [&] { return result.lastAcked >= target; }, std::chrono::seconds(60));
  std::this_thread::sleep_for(after);
  result.exitSignal = child.Kill(acked);
  return result;
}

TEST(QueueUnitCrash, KilledAppenderLeavesEveryUnitWholeOrNotAtAll) {
  TestHome home;
  QDir().mkpath(home.File(QStringLiteral("Data")));
  const QString file = home.File(QStringLiteral("Data/ConsTmp.ocd"));
  // A small file, so that the children also grow it now and then.
  home.WriteBytes(QStringLiteral("Data/ConsTmp.ocd"),
                  QueueFileBytes(HeaderBytes(510, 0, 0, 0), 510));

  unsigned seed = static_cast<unsigned>(std::random_device{}());
  if (const char* s = std::getenv("VELMORA_CRASH_SEED"))
    seed = static_cast<unsigned>(std::stoul(s));
  std::mt19937 rng(seed);
  SCOPED_TRACE("VELMORA_CRASH_SEED=" + std::to_string(seed));

  constexpr int kKills = 100;
  int lo = 0, hi = -1;  // the queue holds units lo..hi
  long unitsAskedFor = 0;
  long unitsPromised = 0;
  for (int run = 0; run < kKills; ++run) {
    // The first runs are cut short at a moment, some while the child opens
    // the file; the others once the child has promised 1 to 20 units, a
    // moment into the next one.
    const long acks = run < 10 ? 0 : std::uniform_int_distribution<long>(1, 20)(rng);
    const auto after = std::chrono::microseconds(
        std::uniform_int_distribution<>(0, acks == 0 ? 15000 : 1500)(rng));
    const RunResult r = RunAndKill(file, hi + 1, acks, after);
    ASSERT_EQ(r.exitSignal, SIGKILL) << "run " << run << ": the child ended by itself";
    ASSERT_TRUE(r.reachedTarget) << "run " << run << ": the child stopped appending";
    unitsAskedFor += acks;
    const long promised = r.lastAcked >= 0 ? r.lastAcked : hi;
    if (r.lastAcked >= 0) unitsPromised += r.lastAcked - hi;

    TMidData queue(QStringLiteral("constmpFile"), file);
    TQueueHeader h;
    ASSERT_TRUE(queue.ReadHeader(h)) << "run " << run;
    ASSERT_LE(int64_t{h.Head} + h.Count, h.EndIndex);
    ASSERT_LE(h.EndIndex, h.Capacity);
    ASSERT_GE(FileSize(file), QueueSlotOffset(h.Capacity));

    // Units lo, lo + 1, ... each whole, up to the last promised one or the
    // one after it (appended, but killed before it could say so).
    int position = 0;
    int unit = lo;
    while (position < h.Count) {
      const std::vector<QByteArray> expected = NumberedUnit(unit);
      ASSERT_LE(position + static_cast<int>(expected.size()), h.Count)
          << "run " << run << ": unit " << unit << " is there only in part";
      for (const QByteArray& record : expected) {
        bool ok = false;
        QByteArray held;
        queue.PeekAt(position++, ok, held);
        ASSERT_TRUE(ok);
        ASSERT_EQ(held, record) << "run " << run << ", unit " << unit;
      }
      ++unit;
    }
    const int newHi = unit - 1;
    ASSERT_TRUE(newHi == promised || newHi == promised + 1)
        << "run " << run << ": the queue ends at unit " << newHi << ", promised up to " << promised;
    hi = newHi;

    // The writer's part: a random number of whole units (all now and then).
    const int units = hi - lo + 1;
    const int drop = run % 20 == 19 ? units : std::uniform_int_distribution<int>(0, units)(rng);
    int records = 0;
    for (int u = lo; u < lo + drop; ++u) records += UnitSize(u);
    if (records > 0) {
      ASSERT_TRUE(queue.Remove(records));
      lo += drop;
    }
  }
  // A kill never leaves a header that has to be set aside.
  EXPECT_TRUE(QDir(home.File(QStringLiteral("Data/Log/"))).entryList(QDir::Files).isEmpty());
  EXPECT_GE(unitsPromised, unitsAskedFor);
  EXPECT_GT(unitsAskedFor, 500);
}

}  // namespace

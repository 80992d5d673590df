// A process appending to the pending queue is killed at random points. After
// each kill the queue must open, its header must describe a queue that fits
// the file, and every record whose append had returned must be there exactly
// once, whole and in order. Between the runs the test drains a random part
// of the queue, so that the runs also start on emptied queues whose slots
// hold older records. The same for a process appending trades with their
// details, each trade one unit: every unit is there whole or not at all,
// never a trade with only part of its details.
#include "datastore/queue/MidData.h"

#include "datastore/queue/QueueTestSupport.h"
#include "support/PipedChild.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>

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

// Starts the child program to append from `first` on. With `acks` above 0
// it is killed `after` the moment it acknowledged that many appends,
// wherever it then is in its next one; with 0, `after` its start (also while
// it opens the file). Counting the appends rather than the time keeps the
// test the same on a busy machine, where a child may get little time.
// Returns the last number it acknowledged.
RunResult RunAndKill(const char* program, const QString& file, long first, long acks,
                     std::chrono::microseconds after) {
  PipedChild child({program, file.toStdString(), std::to_string(first)});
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

// A small pending queue in a program folder, so that the children also grow
// it now and then.
QString SmallQueue(const TestHome& home) {
  QDir().mkpath(home.File(QStringLiteral("Data")));
  home.WriteBytes(QStringLiteral("Data/ConsTmp.ocd"),
                  QueueFileBytes(HeaderBytes(510, 0, 0, 0), 510));
  return home.File(QStringLiteral("Data/ConsTmp.ocd"));
}

// Random, or VELMORA_CRASH_SEED to repeat a run.
unsigned CrashSeed() {
  if (const char* s = std::getenv("VELMORA_CRASH_SEED")) return static_cast<unsigned>(std::stoul(s));
  return static_cast<unsigned>(std::random_device{}());
}

TEST(QueueCrash, KilledAppenderNeverLosesOrRepeatsAPromisedRecord) {
  TestHome home;
  const QString file = SmallQueue(home);
  const unsigned seed = CrashSeed();
  std::mt19937 rng(seed);
  SCOPED_TRACE("VELMORA_CRASH_SEED=" + std::to_string(seed));

  constexpr int kKills = 120;
  long lo = 0, hi = -1;  // the queue holds lo..hi
  long appendsPromised = 0;
  long appendsAskedFor = 0;
  int killedWhileRunning = 0;
  QElapsedTimer clock;
  clock.start();
  for (int run = 0; run < kKills; ++run) {
    // The first runs are cut short at a moment, some while the child opens
    // the file; the others once the child has promised 2 to 30 appends, a
    // moment into the next one.
    const long acks = run < 10 ? 0 : std::uniform_int_distribution<long>(2, 30)(rng);
    const auto after = std::chrono::microseconds(
        std::uniform_int_distribution<>(0, acks == 0 ? 15000 : 1500)(rng));
    const RunResult r = RunAndKill(QUEUE_CRASH_CHILD, file, hi + 1, acks, after);
    ASSERT_TRUE(r.exitSignal == SIGKILL || r.exitSignal == 0) << "run " << run;
    ASSERT_TRUE(r.reachedTarget) << "run " << run << ": the child stopped appending";
    appendsAskedFor += acks;
    if (r.exitSignal == SIGKILL) ++killedWhileRunning;
    const long promised = r.lastAcked >= 0 ? r.lastAcked : hi;
    if (r.lastAcked >= 0) appendsPromised += r.lastAcked - hi;

    TMidData queue(QStringLiteral("constmpFile"), file);
    TQueueHeader h;
    ASSERT_TRUE(queue.ReadHeader(h)) << "run " << run;
    ASSERT_EQ(h.Checksum, h.Sum());
    ASSERT_GE(h.Head, 0);
    ASSERT_GE(h.Count, 0);
    ASSERT_LE(int64_t{h.Head} + h.Count, h.EndIndex);
    ASSERT_LE(h.EndIndex, h.Capacity);
    ASSERT_GE(FileSize(file), QueueSlotOffset(h.Capacity));

    // lo..hi', where hi' is the last promised record or the one after it
    // (appended, but killed before it could say so).
    const long held = h.Count;
    const long newHi = lo + held - 1;
    ASSERT_TRUE(newHi == promised || newHi == promised + 1)
        << "run " << run << ": queue ends at " << newHi << ", promised up to " << promised;
    for (long i = 0; i < held; ++i) {
      bool ok = false;
      QByteArray rec;
      queue.PeekAt(static_cast<int>(i), ok, rec);
      ASSERT_TRUE(ok);
      ASSERT_EQ(rec, NumberedTrade(static_cast<int>(lo + i)).Pack())
          << "run " << run << ", position " << i;
    }
    hi = newHi;
    // Drain a random part (all of it now and then).
    const long drop = run % 20 == 19 ? held : std::uniform_int_distribution<long>(0, held)(rng);
    if (drop > 0) {
      ASSERT_TRUE(queue.Remove(static_cast<int>(drop)));
      lo += drop;
    }
  }
  // A kill never makes a header that has to be set aside, except a file
  // killed before its first bytes were written, which holds nothing.
  const QString setAside = home.File(QStringLiteral("Data/Log/"));
  for (const QString& name : QDir(setAside).entryList(QDir::Files)) {
    const QByteArray bytes = home.ReadBytes(QStringLiteral("Data/Log/") + name);
    EXPECT_EQ(bytes.count('\0'), bytes.size()) << name.toStdString() << " was set aside";
  }
  EXPECT_GE(killedWhileRunning, 100);
  EXPECT_GE(appendsPromised, appendsAskedFor);
  EXPECT_GT(appendsAskedFor, 200);
  TQueueHeader last;
  TMidData(QStringLiteral("constmpFile"), file).ReadHeader(last);
  std::printf("%d kills, %ld promised appends, capacity %d, %lld ms\n", killedWhileRunning,
              appendsPromised, last.Capacity, static_cast<long long>(clock.elapsed()));
}

TEST(QueueUnitCrash, KilledAppenderLeavesEveryUnitWholeOrNotAtAll) {
  TestHome home;
  const QString file = SmallQueue(home);
  const unsigned seed = CrashSeed();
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
    const RunResult r = RunAndKill(QUEUE_UNIT_CRASH_CHILD, file, hi + 1, acks, after);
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

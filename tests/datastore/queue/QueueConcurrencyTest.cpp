// The checkout appends on the GUI thread while the record writer peeks and
// removes on its own: neither may see a half-made record or lose one.
#include "datastore/queue/MidData.h"

#include "datastore/queue/QueueTestSupport.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

#include <QDir>

#include <atomic>
#include <thread>
#include <vector>

namespace {

TEST(QueueConcurrency, AppenderAndDrainerSeeEveryRecordOnceInOrder) {
  TestHome home;
  QDir().mkpath(home.File(QStringLiteral("Data")));
  TMidData queue(QStringLiteral("constmpFile"), home.File(QStringLiteral("Data/ConsTmp.ocd")));
  constexpr int kRecords = 300;
  std::vector<QByteArray> packed;
  for (int i = 0; i < kRecords; ++i) packed.push_back(NumberedTrade(i).Pack());

  // Both threads share the queue and this counter; packed is complete before they start and is
  // only read afterwards, and seen belongs to the drainer until the join.
  std::atomic<int> appendFailures{0};
  std::thread appender([&] {
    for (int i = 0; i < kRecords; ++i) {
      if (!queue.Append(packed[i])) appendFailures.fetch_add(1);
    }
  });
  std::vector<int> seen;
  std::thread drainer([&] {
    while (static_cast<int>(seen.size()) < kRecords) {
      bool ok = false;
      QByteArray rec;
      queue.Peek(ok, rec);
      if (!ok) {
        // A failed peek normally means the drainer is ahead, but after a failed append the count
        // would never reach kRecords, so it leaves instead of spinning forever.
        if (appendFailures.load() > 0) return;
        std::this_thread::yield();
        continue;
      }
      const int seq = TConsQueueRec::Unpack(rec).fktime;
      // The range test comes first so that a garbled number never indexes packed. The -1 matches
      // no position, so the order check fails even when the bad record is the last one.
      if (seq < 0 || seq >= kRecords || rec != packed[seq]) {
        seen.push_back(-1);
        return;
      }
      seen.push_back(seq);
      if (!queue.Remove(1)) return;
    }
  });
  appender.join();
  drainer.join();

  ASSERT_EQ(appendFailures.load(), 0);
  ASSERT_EQ(static_cast<int>(seen.size()), kRecords);
  for (int i = 0; i < kRecords; ++i) ASSERT_EQ(seen[i], i);
  EXPECT_EQ(queue.Count(), 0);
}

}  // namespace

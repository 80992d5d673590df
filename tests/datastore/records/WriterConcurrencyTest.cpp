// The checkout appends trades on its thread while the record writer drains
// them on its own.
#include "WriterFixture.h"

#include <thread>

namespace {

TEST_F(WriterTest, TradesQueuedWhileTheWriterDrainsReachTheDatabaseOnceInOrder) {
  StartWriter();
  constexpr int kTrades = 20;
  std::thread checkout([&] {
    for (int seq = 1; seq <= kTrades; ++seq) QueueTrade(seq, 2);
  });
  checkout.join();
  // The appends are finished once checkout has joined, so an empty queue here means drained, not a
  // gap between two trades.
  ASSERT_TRUE(WaitUntil([&] { return Pending() == 0; }));
  StopWriter();
  QStringList expected;
  for (int seq = 1; seq <= kTrades; ++seq) expected << QStringLiteral("L%1").arg(seq);
  // Ordered by fCode the local numbers must read L1,L2 and so on to L20; a lost, repeated or
  // swapped trade changes the string.
  EXPECT_EQ(Scalar("select group_concat(fLocalNo, ',') from (select * from T_C_TotalRec order by "
                   "fCode)"),
            expected.join(u','));
  // The join counts only details whose fKey matches a stored trade: 2 * 20 = 40.
  EXPECT_EQ(Scalar("select count(*) from T_C_DetailRec d join T_C_TotalRec t on t.fKey = d.fKey"),
            QString::number(2 * kTrades));
  EXPECT_EQ(Archived(), 3 * kTrades);
}

TEST_F(WriterTest, StopEndsAWriterThatIsWaitingAtOnce) {
  auto offline = std::make_shared<TADOConnectionPool>(3);
  QueueTrade(1, 1);
  writer = std::make_unique<TConsRecThread>(false, *parms, offline, nullptr);  // 30 s back-off
  // Gives the writer time to fail on the unconfigured pool and start waiting.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  const auto started = std::chrono::steady_clock::now();
  StopWriter();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(500));
}

}  // namespace

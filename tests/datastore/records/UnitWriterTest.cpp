// The checkout queues each trade with its details as one unit while the
// record writer drains the queue on its own thread. The writer is told not
// to wait for missing details at all and looks at the queue all the time,
// so a trade it ever saw without all of its details would be stored short.
#include "WriterFixture.h"

#include <thread>

namespace {

TEST_F(WriterTest, UnitsQueuedWhileTheWriterDrainsAreStoredWithAllTheirDetails) {
  TConsRecThread::TOptions options = FastOptions();
  options.detailWait = std::chrono::milliseconds(0);
  options.idleWait = std::chrono::milliseconds(1);
  writer = std::make_unique<TConsRecThread>(false, *parms, pool, nullptr, options);
  constexpr int kTrades = 30;
  int details = 0;
  std::thread checkout([&] {
    for (int seq = 1; seq <= kTrades; ++seq) {
      // Each unit arrives while the writer is looking at an empty queue.
      ASSERT_TRUE(WaitUntil([&] { return Pending() == 0; }));
      const int lines = 1 + seq % 6;
      std::vector<QByteArray> unit{QueuedTrade(seq, lines).Pack()};
      for (int n = 0; n < lines; ++n) unit.push_back(QueuedDetail(seq, n).Pack());
      ASSERT_TRUE(parms->TmpFile()->AppendUnit(unit));
      details += lines;
    }
  });
  checkout.join();
  ASSERT_TRUE(WaitUntil([&] { return Pending() == 0; }));
  StopWriter();
  EXPECT_EQ(Scalar("select count(*) from T_C_TotalRec"), QString::number(kTrades));
  EXPECT_EQ(Scalar("select count(*) from T_C_DetailRec"), QString::number(details));
  EXPECT_EQ(Scalar("select count(*) from T_C_TotalRec t where t.fDetailCount <> "
                   "(select count(*) from T_C_DetailRec d where d.fKey = t.fKey)"),
            QStringLiteral("0"));
  EXPECT_EQ(Archived(), kTrades + details);
}

}  // namespace

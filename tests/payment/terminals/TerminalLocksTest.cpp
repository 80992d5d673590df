// The checkout cancels from the GUI thread while the payment thread talks to
// the terminal: each wrapper lets only one call into its library at a time.

#include "SimLibrary.h"
#include "payment/terminals/DSPos.h"
#include "payment/terminals/PosTovk.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// One thread polls for the result while another cancels, both on one wrapper; most_inside is the
// simulator's count of calls that were inside it together.
TEST(TerminalLocks, OneCallAtATimeIntoTheDsTerminal) {
  TestHome home;
  SimLibrary sim(DsTerminalSim());
  // The 20 ms delay keeps each call in the library long enough for the two threads to overlap if
  // nothing held them apart.
  sim.Knobs({{"delay_ms", 20}, {"result_after", -1}});
  payment::TDsSetup s;
  s.terminalLib = QString::fromLocal8Bit(DsTerminalSim());
  payment::TDSPOS pos(s);
  ASSERT_EQ(pos.SendPay("r1", Money::FromCents(100)), 48);
  std::vector<std::jthread> threads;
  threads.emplace_back([&] {
    for (int i = 0; i < 10; ++i) pos.CheckResult();
  });
  threads.emplace_back([&] {
    for (int i = 0; i < 10; ++i) pos.SendCancel();
  });
  // Destroying a jthread joins it, so all twenty calls are over before the state is read.
  threads.clear();
  EXPECT_EQ(sim.State()["most_inside"], 1);
  EXPECT_EQ(sim.CallsOf("DS_SendCancel").size(), 10u);
}

TEST(TerminalLocks, OneCallAtATimeIntoThePosTerminal) {
  TestHome home;
  SimLibrary sim(PosTerminalSim());
  sim.Knobs({{"delay_ms", 20}, {"scripts", {{9100}}}});
  payment::TPos_TOVK pos(3, QString::fromLocal8Bit(PosTerminalSim()));
  // The payment comes first, so that both threads read a transaction number that is already set
  // and no longer changes.
  ASSERT_EQ(pos.PayRequest(pos.NextTransactionNo(), 100, 0, {}, false), 9000);
  std::vector<std::jthread> threads;
  threads.emplace_back([&] {
    payment::TPosQueryResult q;
    for (int i = 0; i < 10; ++i) pos.PayQuery(pos.TransactionNo(), q);
  });
  threads.emplace_back([&] {
    for (int i = 0; i < 10; ++i) pos.PayCancel(pos.TransactionNo());
  });
  // Clearing joins both threads here too; the count of ten then shows that waiting for the lock
  // lost no cancel.
  threads.clear();
  EXPECT_EQ(sim.State()["most_inside"], 1);
  EXPECT_EQ(sim.CallsOf("POS_PayCancel").size(), 10u);
}

}  // namespace

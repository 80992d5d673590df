// The keeper thread's turns on a clock the test moves, against the platform
// simulator and a SQLite database of trades.
#include "payment/vexa/VexaThread.h"

#include <gtest/gtest.h>

#include "LinkFixture.h"
#include "PaymentHome.h"
#include "VexaSimHarness.h"

#include <chrono>
#include <thread>

namespace vexa {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Tests of the keeper with no thread of its own: the test calls Turn itself and moves the clock,
// so each turn runs at a known moment. Simulator, clock and database are fresh for each test,
// while bVexaOffline is shared by the whole process.
class Keeper : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sim.Started());
    Make(QString());
  }
  void Make(const QString& extra) {
    // The keeper was built on the home's settings and pool, so it goes before them.
    keeper.reset();
    home.reset();  // before the next one: its end clears AppRunClass
    home = std::make_unique<PaymentHome>(
        QStringLiteral("[SYSTEM]\nsPosID=00001\nsFeaturesUrl=%1\nsFeatureSerialNo=SN001\n%2")
            .arg(sim.BaseUrl(), extra));
    TVEXAThread::TOptions o;
    o.clock = clock.Clock();
    // No thread is started; turns happen only when the test calls Turn.
    o.run = false;
    keeper = std::make_unique<TVEXAThread>(false, *home->context.Para(),
                                           std::make_shared<TTRecss>(home->pool), o,
                                           std::make_shared<TRoles>());
  }
  void TearDown() override {
    keeper.reset();
    home.reset();
    // A test may end while offline; without this the next one would start offline.
    bVexaOffline.store(false);
  }
  // One heartbeat: five seconds on, one turn.
  void Beat() {
    clock.Advance(5s);
    keeper->Turn();
  }
  // Eleven seconds on and one turn: an upload pass (and a heartbeat).
  void Pass() {
    clock.Advance(11s);
    keeper->Turn();
  }
  // Turns of 50 ms for `d`.
  void Run(std::chrono::milliseconds d) {
    // The turn comes before the step, so the last turn is at d less 50 ms and the clock then
    // stands at d with no turn made there.
    for (auto t = 0ms; t < d; t += 50ms) {
      keeper->Turn();
      clock.Advance(50ms);
    }
  }
  // Counts what reached the simulator since the last ClearRequests, including requests it answered
  // with an error.
  int Count(const std::string& kind) {
    int n = 0;
    for (const auto& r : sim.Requests()) n += r["kind"] == kind ? 1 : 0;
    return n;
  }
  // The next n heartbeats get status 500 and later ones succeed. Each call starts a new count of
  // n.
  void FailBeats(int n) { sim.SetKnobs({{"heart_beat", {{"status", 500}, {"times", n}}}}); }
  // A trade paid while the platform was offline; its Code.
  int OfflineTrade(int seq, Money cons = Money::FromCents(1000), const QString& serverNo = {}) {
    return home->AddTrade(seq, 1, 0, QStringLiteral("00001"), [&](TTRecItem& r) {
      r.PayType = 98;
      r.CardNo = QStringLiteral("C%1").arg(seq);
      r.MoneyCons = cons;
      // Nine tenths of the price: 1000 cents gives 900, which the upload reports as discount 0.90.
      r.MoneyPaid = Money::FromCents(cons.Raw() / 100 * 9 / 10);
      r.CardMCons = r.MoneyPaid;
      // Empty means the platform has not charged the trade yet; the upload fills it in.
      r.ServerNo = serverNo;
    });
  }

  // Members are destroyed in reverse order, so the keeper goes before the home, clock and
  // simulator it uses.
  VexaSim sim;
  FakeClock clock;
  std::unique_ptr<PaymentHome> home;
  std::unique_ptr<TVEXAThread> keeper;
};

// Run(4950ms) makes its last turn at 4900 ms. The next two turns are at 4950 and 5000 ms, and the
// second of them sends the heartbeat.
TEST_F(Keeper, TheFirstHeartbeatComesAfterFiveSeconds) {
  Run(4950ms);
  EXPECT_EQ(Count("heart_beat"), 0);
  Run(100ms);
  EXPECT_EQ(Count("heart_beat"), 1);
}

TEST_F(Keeper, FourFailuresInARowTurnItOfflineAndFourSuccessesBack) {
  FailBeats(3);
  for (int i = 0; i < 3; ++i) Beat();
  EXPECT_FALSE(bVexaOffline.load());
  // The fourth failure in a row; a new knob on the simulator does not break the keeper's run.
  FailBeats(1);
  Beat();
  EXPECT_TRUE(bVexaOffline.load());
  // The knob is used up, so these succeed, but three successes are not enough to come back.
  for (int i = 0; i < 3; ++i) Beat();
  EXPECT_TRUE(bVexaOffline.load());
  Beat();
  EXPECT_FALSE(bVexaOffline.load());
}

TEST_F(Keeper, ASuccessInBetweenStartsTheRunAgain) {
  // F, F, S, F, F
  FailBeats(2);
  Beat();
  Beat();
  Beat();
  // Four failures in all by the end, but never more than two in a row. A counter that the success
  // did not clear would reach four here.
  FailBeats(2);
  Beat();
  Beat();
  EXPECT_FALSE(bVexaOffline.load());
}

TEST_F(Keeper, WhileOfflineOnlyHeartbeatsGo) {
  // With role pay on and a trade waiting, the keeper has both a role load and an upload it could
  // send, so the zero counts below mean something.
  Make(QStringLiteral("bUseRolePay=1\n"));
  OfflineTrade(1);
  // Without "times" every heartbeat fails from here on, so the keeper cannot come back online.
  sim.SetKnobs({{"heart_beat", {{"status", 500}}}});
  for (int i = 0; i < 4; ++i) Beat();
  ASSERT_TRUE(bVexaOffline.load());
  sim.ClearRequests();
  Run(30s);
  // The last beat was on the turn just before, so the next fall at 5, 10, 15, 20 and 25 s. The
  // turns stop at 29.95 s, short of a sixth.
  EXPECT_EQ(Count("heart_beat"), 5);
  EXPECT_EQ(Count("agreement_pay"), 0);
  EXPECT_EQ(Count("queryRoleDiscount"), 0);
}

TEST_F(Keeper, TwelveOfflineTradesGoAsTenAndTwo) {
  std::vector<int> codes;
  for (int i = 1; i <= 12; ++i) codes.push_back(OfflineTrade(i));
  // The last of these turns is at 10.95 s; the next Run starts with the one at 11 s.
  Run(11s);
  EXPECT_EQ(Count("agreement_pay"), 0);  // the first pass comes at 11 s
  Run(100ms);
  // One pass takes ten trades at most; the other two wait for the next pass.
  EXPECT_EQ(Count("agreement_pay"), 10);
  Pass();
  EXPECT_EQ(Count("agreement_pay"), 12);
  const json trades = sim.Trades();
  ASSERT_EQ(trades.size(), 12u);
  // The simulator's trades are compared by position, so this also checks that uploads go in the
  // order the trades were added.
  for (size_t i = 0; i < 12; ++i) {
    const TTRecItem t = home->Trade(codes[i]);
    EXPECT_EQ(t.Upload, 1);
    EXPECT_EQ(t.ServerNo, QString::fromStdString(trades[i]["tradeNo"].get<std::string>()));
    EXPECT_EQ(trades[i]["requests"], 1);
    EXPECT_EQ(trades[i]["tradeType"], "1");
    EXPECT_EQ(trades[i]["payType"], "4");
  }
  // The logged number is the size of one pass, not of the whole backlog of twelve.
  EXPECT_TRUE(home->MainLogText().contains(QStringLiteral("Vexa脱机流水待上传数目: 10")));
}

TEST_F(Keeper, TradesChargedOnlineOrOfAnotherTerminalAreNeverSent) {
  OfflineTrade(1, Money::FromCents(1000), QStringLiteral("VX-ONLINE"));
  home->AddTrade(2, 1, 0, QStringLiteral("00002"), [](TTRecItem& r) { r.PayType = 98; });
  // Long enough for the passes at 11 s and 22 s.
  Run(23s);
  EXPECT_EQ(Count("agreement_pay"), 0);
}

// The discount is the paid part of the price, which cannot be worked out for a price of zero; such
// a trade goes out as 1.00 and the pass carries on to the next one.
TEST_F(Keeper, ATradeOfNothingSendsTheFullPriceAndHoldsUpNoOther) {
  const int nothing = OfflineTrade(1, Money());
  const int other = OfflineTrade(2, Money::FromCents(1000));
  Pass();
  const json r = sim.Requests();
  std::vector<std::string> discounts;
  for (const auto& q : r) {
    if (q["kind"] == "agreement_pay") discounts.push_back(q["json"]["discount"].get<std::string>());
  }
  EXPECT_EQ(discounts, (std::vector<std::string>{"1.00", "0.90"}));
  EXPECT_EQ(home->Trade(nothing).Upload, 1);
  EXPECT_EQ(home->Trade(other).Upload, 1);
}

// A refusal by the platform leaves Upload at 0, so the next pass picks the trade up again. The
// termTradeNo must stay the same, as it is what identifies the repeat.
TEST_F(Keeper, AFailedUploadIsSentAgainWithTheSameIdentity) {
  const int code = OfflineTrade(1);
  sim.SetKnobs(
      {{"agreement_pay", {{"resultCode", "0001"}, {"resultMsg", "余额不足"}, {"times", 1}}}});
  Pass();
  EXPECT_EQ(home->Trade(code).Upload, 0);
  EXPECT_TRUE(home->MainLogText().contains(QStringLiteral("脱机流水[C1]上传出现错误: [余额不足]")));
  Pass();
  EXPECT_EQ(home->Trade(code).Upload, 1);
  const json r = sim.Requests();
  std::vector<std::string> ids;
  for (const auto& q : r) {
    if (q["kind"] == "agreement_pay") ids.push_back(q["json"]["termTradeNo"].get<std::string>());
  }
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_EQ(ids[0], ids[1]);
}

TEST_F(Keeper, AnAnswerLostAfterTheChargeIsRepeatedAndChargedOnce) {
  const int code = OfflineTrade(1);
  // The simulator records the trade but drops the answer, so the keeper cannot tell whether the
  // charge went through.
  sim.SetKnobs({{"agreement_pay", {{"drop", true}, {"times", 1}}}});
  Pass();
  EXPECT_EQ(home->Trade(code).Upload, 0);
  ASSERT_EQ(sim.Trades().size(), 1u);
  Pass();
  const json trades = sim.Trades();
  ASSERT_EQ(trades.size(), 1u);
  // Two requests but one trade: the repeat was matched to the first charge, and its answer brings
  // the tradeNo the keeper missed.
  EXPECT_EQ(trades[0]["requests"], 2);
  const TTRecItem t = home->Trade(code);
  EXPECT_EQ(t.Upload, 1);
  EXPECT_EQ(t.ServerNo, QString::fromStdString(trades[0]["tradeNo"].get<std::string>()));
}

// The wait doubles after each failure: 1, 2, 4, then 8 s. After the try at 15 s the next is due at
// 31 s, inside the second Run, where it succeeds; the last 60 s show that a loaded table is not
// asked for again.
TEST_F(Keeper, AFailingRoleLoadIsTriedAgainLessAndLessOften) {
  Make(QStringLiteral("bUseRolePay=1\n"));
  sim.SetKnobs({{"queryRoleDiscount", {{"status", 500}}}});
  Run(20s);
  // 0, 1, 3, 7 and 15 s, not twenty times a second.
  EXPECT_EQ(Count("queryRoleDiscount"), 5);
  sim.ClearKnobs();
  Run(20s);
  EXPECT_EQ(Count("queryRoleDiscount"), 6);
  Run(60s);
  EXPECT_EQ(Count("queryRoleDiscount"), 6);
}

TEST_F(Keeper, AStopEndsThePassAtTheTradeInFlight) {
  for (int i = 1; i <= 5; ++i) OfflineTrade(i);
  sim.SetKnobs({{"agreement_pay", {{"delay_ms", 60000}}}});
  clock.Advance(11s);
  // Turn blocks this thread in the delayed request, so the stop has to come from another one, in
  // real time.
  std::thread stopper([this] {
    std::this_thread::sleep_for(300ms);
    keeper->Terminate();
  });
  const auto start = std::chrono::steady_clock::now();
  keeper->Turn();
  // Measured on the real clock, since the keeper's own does not move during the turn. Waiting out
  // the answer would take 60 s.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
  stopper.join();
  EXPECT_EQ(Count("agreement_pay"), 1);
}

// Here the run option keeps its default, so the keeper turns on its own thread and the test only
// watches the simulator.
TEST(KeeperThread, RunsOnItsOwnAndStopsInBoundedTime) {
  VexaSim sim;
  ASSERT_TRUE(sim.Started());
  sim.SetKnobs({{"heart_beat", {{"delay_ms", 60000}}}});
  PaymentHome home(QStringLiteral("[SYSTEM]\nsFeaturesUrl=%1\n").arg(sim.BaseUrl()));
  TVEXAThread::TOptions o;
  // Atomic because the keeper's thread advances it; declared before the keeper so that it outlives
  // that thread.
  std::atomic<int64_t> fake{0};
  // Five seconds pass at once: the first turn sends a heartbeat that hangs.
  o.clock = [&fake] { return payment::TSteadyTime(std::chrono::seconds(fake.fetch_add(5))); };
  TVEXAThread keeper(false, *home.context.Para(), std::make_shared<TTRecss>(home.pool), o,
                     std::make_shared<TRoles>());
  const auto until = std::chrono::steady_clock::now() + 20s;
  // The stop must meet a request already under way, so wait until the heartbeat has arrived, but
  // 20 s at most.
  while (sim.Requests().empty() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_FALSE(sim.Requests().empty());
  const auto start = std::chrono::steady_clock::now();
  keeper.Terminate();
  keeper.WaitFor();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
}

}  // namespace
}  // namespace vexa

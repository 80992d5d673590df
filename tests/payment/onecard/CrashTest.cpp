// The one-card link and the record writer killed again and again while they
// upload: every trade reaches the server's ledger exactly once and is marked
// once; what the server saw twice is counted and printed.
#include "CrashRun.h"

#include <gtest/gtest.h>

#include "DbFixture.h"
#include "OneCardSimHarness.h"

#include <cstdio>

namespace {

using namespace std::chrono_literals;

TEST(OneCardCrash, KilledLinkUploadsEveryTradeOnceInTheLedger) {
  constexpr int kTrades = 20;
  OneCardSim sim;
  ASSERT_TRUE(sim.Started());
  // The acknowledgement comes a little later, so kills land between the
  // upload reaching the server and its acknowledgement reaching the link.
  sim.SetKnobs({{"upload", {{"delay_ms", 250}}}});
  DbHome home;
  home.WriteGbk(
      QStringLiteral("SYSTEM.INI"),
      QStringLiteral("[SYSTEM]\nsPosID=00001\niTypeIndex=2\nsCardIP=127.0.0.1\niCardPort=%1\n")
          .arg(sim.FramePort()));
  ASSERT_TRUE(QueueOfflineTrades(PaymentService::OneCard, kTrades));
  const auto uploadsArrived = [&] {
    int n = 0;
    for (const auto& r : sim.Requests()) n += r.value("cmd", 0) == 125 && r["dir"] == "in" ? 1 : 0;
    return n;
  };
  const CrashReport report =
      RunWithKills(PaymentService::OneCard, home.Path(), kTrades, {uploadsArrived}, 30, 240s);
  ASSERT_TRUE(report.finished) << report.runs << " runs";
  // With every acknowledgement late, a run cannot finish before its kill
  // for the first rounds.
  EXPECT_GE(report.kills, 3);
  const auto uploads = sim.Ledger()["uploads"];
  ASSERT_EQ(uploads.size(), static_cast<size_t>(kTrades));
  int repeats = 0;
  for (const auto& u : uploads) repeats += u["count"].get<int>() - 1;
  EXPECT_EQ(home.Scalar(QStringLiteral("select count(*) from T_C_TotalRec")),
            QString::number(kTrades));
  EXPECT_EQ(home.Scalar(QStringLiteral("select count(*) from T_C_TotalRec where fUpload = 1")),
            QString::number(kTrades));
  std::printf("one-card crash run: %d kills in %d runs, %d repeated uploads for %d trades\n",
              report.kills, report.runs, repeats, kTrades);
}

}  // namespace

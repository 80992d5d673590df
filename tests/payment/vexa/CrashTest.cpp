// The keeper and the record writer killed again and again while they upload
// offline trades: the platform charges every trade exactly once and each is
// marked once with its trade number; the repeats the platform saw are
// counted and printed.
#include "CrashRun.h"

#include <gtest/gtest.h>

#include "DbFixture.h"
#include "VexaSimHarness.h"

#include <cstdio>

namespace {

using namespace std::chrono_literals;

TEST(VexaCrash, KilledKeeperChargesEveryTradeOnce) {
  constexpr int kTrades = 20;
  VexaSim sim;
  ASSERT_TRUE(sim.Started());
  // Every payment takes a while in the platform: kills land while it is in
  // flight, before its charge, and between the charge and the mark.
  sim.SetKnobs({{"agreement_pay", {{"delay_ms", 250}}}});
  DbHome home;
  home.WriteGbk(QStringLiteral("SYSTEM.INI"),
                QStringLiteral("[SYSTEM]\nsPosID=00001\nsFeaturesUrl=%1\nsFeatureSerialNo=SN001\n")
                    .arg(sim.BaseUrl()));
  ASSERT_TRUE(QueueOfflineTrades(PaymentService::Vexa, kTrades));
  const auto payRequests = [&] {
    int n = 0;
    for (const auto& r : sim.Requests()) n += r["kind"] == "agreement_pay" ? 1 : 0;
    return n;
  };
  const auto charges = [&] { return static_cast<int>(sim.Trades().size()); };
  const CrashReport report =
      RunWithKills(PaymentService::Vexa, home.Path(), kTrades, {payRequests, charges}, 30, 240s);
  ASSERT_TRUE(report.finished) << report.runs << " runs";
  EXPECT_GE(report.kills, 3);
  const auto trades = sim.Trades();
  ASSERT_EQ(trades.size(), static_cast<size_t>(kTrades));
  int repeats = 0;
  for (const auto& t : trades) {
    repeats += t["requests"].get<int>() - 1;
    EXPECT_EQ(
        home.Scalar(
            QStringLiteral("select count(*) from T_C_TotalRec where fRecNo = '%1' and fUpload = 1")
                .arg(QString::fromStdString(t["tradeNo"].get<std::string>()))),
        u"1");
  }
  EXPECT_EQ(home.Scalar(QStringLiteral("select count(*) from T_C_TotalRec")),
            QString::number(kTrades));
  std::printf(
      "face-pass crash run: %d kills in %d runs, %d repeated payment requests for %d trades\n",
      report.kills, report.runs, repeats, kTrades);
}

}  // namespace

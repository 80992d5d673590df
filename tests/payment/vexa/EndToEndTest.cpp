// Trades paid while the face-pass platform is down go through the record
// queue and the record writer into SQLite, and are charged exactly once when
// the platform is back.
#include "ServiceRun.h"

#include <gtest/gtest.h>

#include "DbFixture.h"
#include "VexaSimHarness.h"
#include "datastore/queue/FileParms.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;

TEST(VexaEndToEnd, TradesPaidWhileThePlatformIsDownAreChargedOnceWhenItIsBack) {
  auto down = std::make_unique<VexaSim>(QStringList{QStringLiteral("--not-listening")});
  ASSERT_TRUE(down->Started());
  // The port is kept because the settings name this address; the simulator that comes up later has
  // to answer on the same one.
  const uint16_t port = down->Port();
  DbHome home;
  home.WriteGbk(QStringLiteral("SYSTEM.INI"),
                QStringLiteral("[SYSTEM]\nsPosID=00001\nsFeaturesUrl=%1\nsFeatureSerialNo=SN001\n")
                    .arg(down->BaseUrl()));
  // The flag is global, so a value left from elsewhere in the process could end the wait below
  // before this keeper has found the platform down.
  bVexaOffline.store(false);
  ServiceRun run(PaymentService::Vexa);
  ASSERT_TRUE(run.Started());
  ASSERT_TRUE(WaitUntil([] { return bVexaOffline.load(); }, 30s));
  for (int seq = 1; seq <= 5; ++seq) {
    ASSERT_TRUE(
        run.context.FFileParms->TmpFile()->Append(OfflineTrade(PaymentService::Vexa, seq).Pack()));
  }
  ASSERT_TRUE(WaitUntil([&] { return run.Trades().size() == 5; }, 30s));
  std::this_thread::sleep_for(2s);  // uploads would have run by now
  // All five trades are stored by now but none may be marked, since nobody has charged them.
  EXPECT_EQ(run.Uploaded(), 0);

  // The old simulator has to let go of the port before the new one can bind it.
  down.reset();
  VexaSim sim({QStringLiteral("--port"), QString::number(port)});
  ASSERT_TRUE(sim.Started());
  ASSERT_TRUE(WaitUntil([&] { return run.Uploaded() == 5; }, 60s));
  EXPECT_FALSE(bVexaOffline.load());
  const auto trades = sim.Trades();
  ASSERT_EQ(trades.size(), 5u);
  const std::vector<TTRecItem> stored = run.Trades();
  for (const auto& t : trades) {
    // One request per trade means that the keeper did not depend on the platform to sort out
    // repeats. The trade number it returned must then stand on exactly one uploaded record.
    EXPECT_EQ(t["requests"], 1) << t.dump();
    const QString tradeNo = QString::fromStdString(t["tradeNo"].get<std::string>());
    EXPECT_EQ(
        std::count_if(stored.begin(), stored.end(),
                      [&](const TTRecItem& r) { return r.ServerNo == tradeNo && r.Upload == 1; }),
        1);
  }
}

}  // namespace

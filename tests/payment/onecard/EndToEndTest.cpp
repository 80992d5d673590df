// Card trades paid while the one-card server is down go through the record
// queue and the record writer into SQLite, and reach the server exactly once
// when it is back.
#include "ServiceRun.h"

#include <gtest/gtest.h>

#include "DbFixture.h"
#include "OneCardSimHarness.h"
#include "datastore/queue/FileParms.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;

TEST(OneCardEndToEnd, TradesPaidWhileTheServerIsDownReachItOnceWhenItIsBack) {
  auto down = std::make_unique<OneCardSim>(QStringList{QStringLiteral("--not-listening")});
  ASSERT_TRUE(down->Started());
  const uint16_t port = down->FramePort();
  DbHome home;
  home.WriteGbk(
      QStringLiteral("SYSTEM.INI"),
      QStringLiteral("[SYSTEM]\nsPosID=00001\niTypeIndex=2\nsCardIP=127.0.0.1\niCardPort=%1\n")
          .arg(port));
  bYKTOffline.store(false);
  ServiceRun run(PaymentService::OneCard);
  ASSERT_TRUE(run.Started());
  // The sign-in cannot go out: offline after the first silent turns.
  ASSERT_TRUE(WaitUntil([] { return bYKTOffline.load(); }, 30s));
  for (int seq = 1; seq <= 5; ++seq) {
    ASSERT_TRUE(run.context.FFileParms->TmpFile()->Append(
        OfflineTrade(PaymentService::OneCard, seq).Pack()));
  }
  ASSERT_TRUE(WaitUntil([&] { return run.Trades().size() == 5; }, 30s));
  EXPECT_EQ(run.Uploaded(), 0);

  down.reset();
  OneCardSim sim({QStringLiteral("--port"), QString::number(port)});
  ASSERT_TRUE(sim.Started());
  ASSERT_TRUE(WaitUntil([&] { return run.Uploaded() == 5; }, 60s));
  EXPECT_FALSE(bYKTOffline.load());
  const auto uploads = sim.Ledger()["uploads"];
  ASSERT_EQ(uploads.size(), 5u);
  const std::vector<TTRecItem> stored = run.Trades();
  for (const auto& u : uploads) {
    EXPECT_EQ(u["count"], 1) << u.dump();
    EXPECT_EQ(u["cmd"], 125);
    const auto trade = std::find_if(stored.begin(), stored.end(), [&](const TTRecItem& t) {
      return t.Code == u["code"].get<int>();
    });
    ASSERT_NE(trade, stored.end());
    EXPECT_EQ(trade->CardNo, QString::number(u["card"].get<uint32_t>()));
  }

  // A card tapped now, from a payment thread of its own, while the link
  // thread and the socket run: its answer comes within the payment's 5 s.
  sim.Post("/sim/accounts", {{"30001", {{"cents", 5000}, {"name", "张三"}}}});
  std::atomic<bool> answered{false};
  std::thread payment([&] {
    if (!run.Link()->SendConsumption(QStringLiteral("30001"), Money::FromCents(1234))) return;
    answered.store(WaitUntil([&] { return run.Link()->Answered(); }, 5s));
  });
  payment.join();
  ASSERT_TRUE(answered.load());
  const payment::TIDRecAccount answer = run.Link()->Answer();
  EXPECT_EQ(answer.Code, 17);
  EXPECT_EQ(answer.Balance, Money::FromCents(3766));
  EXPECT_EQ(answer.Name, QStringLiteral("张三"));
}

}  // namespace

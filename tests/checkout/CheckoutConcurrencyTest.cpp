// The checkout's shared state under threads: one claim wins, the order never
// grows under a claim, and the screen closes cleanly while the engine floods
// it with posts.

#include <gtest/gtest.h>

#include "EktoSimHarness.h"
#include "checkout/CheckoutCore.h"
#include "support/CheckoutTestSupport.h"

#include <httplib.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// The quantity is held as Money too, so one portion is FromYuan(1) while the price is given in
// cents.
TWorkList Line(const char* id, int cents) {
  TWorkList l;
  l.Kind = QStringLiteral("A");
  l.DishID = QString::fromLatin1(id);
  l.Price = Money::FromCents(cents);
  l.Quantity = Money::FromYuan(1);
  return l;
}

TEST(CheckoutStateThreads, OneClaimWinsAndTheClaimedOrderStays) {
  ResetCheckoutState();
  TCheckoutState& s = CheckoutState();
  // The threads interleave differently each time, so the race is run many times over. Each round
  // must leave no claim and no lines for the next.
  for (int round = 0; round < 200; ++round) {
    ASSERT_TRUE(s.AddLines({Line("1", 1000)}, false));
    std::atomic<int> wins{0};
    // The threads spin on this flag so that they all reach the shared state at nearly the same
    // moment, not in the order they were started.
    std::atomic<bool> go{false};
    std::vector<std::jthread> claimers;
    for (int i = 0; i < 4; ++i) {
      claimers.emplace_back([&] {
        while (!go.load()) {
        }
        if (s.ClaimPayment(TPayer::Device)) ++wins;
      });
    }
    std::jthread adder([&] {
      while (!go.load()) {
      }
      // The return value is ignored on purpose: the addition may come before the claim or after
      // it, and both are right.
      s.AddLines({Line("2", 500)}, false);
    });
    go.store(true);
    // Destroying a jthread joins it, so wins is final once the vector is empty.
    claimers.clear();
    adder.join();
    ASSERT_EQ(wins.load(), 1);
    // The claim holds the lines as they were at that moment; the order
    // grew only if the addition came first.
    const TWordLists claimed = s.ClaimedLines();
    Money total, quantity;
    SumWorkList(claimed, total, quantity);
    // One line means the claim came first, two that the addition did. The live order must have the
    // same size either way.
    EXPECT_TRUE(claimed.size() == 1 || claimed.size() == 2);
    EXPECT_EQ(s.WorkLists().size(), claimed.size());
    // No thread runs any more, so this refusal comes from the claim that is still held and not
    // from the race.
    EXPECT_FALSE(s.AddLines({Line("3", 1)}, false));
    s.EndPayment();
    s.ResetOrder();
  }
}

TEST(CheckoutStateThreads, PayCodeAndDeviceNeverBothClaim) {
  ResetCheckoutState();
  TCheckoutState& s = CheckoutState();
  for (int round = 0; round < 200; ++round) {
    s.AddLines({Line("1", 1000)}, false);
    std::atomic<bool> go{false};
    std::atomic<int> device{0}, code{0};
    std::jthread a([&] {
      while (!go.load()) {
      }
      if (s.ClaimPayment(TPayer::Device)) ++device;
    });
    std::jthread b([&] {
      while (!go.load()) {
      }
      // The flag goes up before the claim, so the device may meet it while the pay code holds
      // nothing yet. One payer must win in that window too.
      s.bQrPending.store(true);
      if (s.ClaimPayment(TPayer::PayCode)) ++code;
    });
    go.store(true);
    a.join();
    b.join();
    // A sum of 1 rules out two winners and also a round in which each gives way to the other.
    EXPECT_EQ(device.load() + code.load(), 1);
    s.bQrPending.store(false);
    s.EndPayment();
    s.ResetOrder();
  }
}

TEST(CheckoutClose, WhilePostsFlood) {
  ResetCheckoutState();
  platform::WorkerPool pool(2);
  CheckoutHome home;
  auto played = std::make_shared<QStringList>();
  const std::string result =
      R"({"results":[{"resource_id":"r","region":{"x":0.1,"y":0.1,"w":0.2,"h":0.2},)"
      R"("registered":true,"top1_reliable":true,"top":[{"food_uuid":"g-1001","score":0.9}]}]})";
  for (int round = 0; round < 5; ++round) {
    // The view is declared before the core that refers to it, so it outlives the core in each
    // round.
    TRecordingView view;
    TCheckoutEnv env = TestEnv(home, played);
    env.pool = &pool;
    auto core = std::make_unique<TCheckoutCore>(view, std::move(env));
    core->FormCreate();
    core->FormShow();
    // The port is copied because the posters go on using it after the core is gone.
    const uint16_t port = core->ServerPort();
    ASSERT_NE(port, 0);
    std::atomic<bool> stop{false};
    std::atomic<int> answered{0};
    std::vector<std::jthread> posters;
    for (int i = 0; i < 4; ++i) {
      posters.emplace_back([&, i] {
        httplib::Client client("127.0.0.1", port);
        // A short limit lets a poster notice stop soon after the server has closed.
        client.set_connection_timeout(1, 0);
        while (!stop.load()) {
          // Posters 0 and 2 send results, poster 1 sends status 0 and poster 3 status 1, so trays
          // and results mix without any order.
          auto r = i % 2 == 0
                       ? client.Post("/discern", result, "application/json")
                       : client.Post("/plate", i % 4 == 1 ? R"({"plate_status":"0"})"
                                                          : R"({"plate_status":"1"})",
                                     "application/json");
          // Requests cut off by the close fail and are not counted.
          if (r) ++answered;
        }
      });
    }
    SpinUntil([&] { return answered.load() > 40; }, 10000);
    // The core is destroyed before stop is set, so the posts are still coming in during the whole
    // close.
    core.reset();
    stop.store(true);
    posters.clear();
    EXPECT_GT(answered.load(), 0);
    EXPECT_EQ(hWorking.load(), nullptr);
  }
  ResetCheckoutState();
}

}  // namespace

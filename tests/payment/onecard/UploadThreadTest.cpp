// The one-card link thread's turns on a clock the test moves, against a
// recording transport that plays the server.
#include "LinkFixture.h"

#include <gtest/gtest.h>

#include "payment/onecard/UploadThread.h"
#include "support/TestHome.h"

namespace onecard {
namespace {

using namespace std::chrono_literals;

// Drives the upload thread by hand. Its own loop is switched off (`run` is false), so the tests
// call Turn() themselves, and the link takes the time from a FakeClock that moves only when told
// to. That makes send times exact and lets half a minute of protocol pass without waiting.
class UploadLoop : public testing::Test {
 protected:
  void SetUp() override { Make(QStringLiteral("[SYSTEM]\nsPosID=00001\nsCardIP=10.0.0.9\n")); }
  // Takes the old objects down from user to used: thread, link, home. A test may call it again to
  // start over with another SYSTEM.INI; the clock and the recorded sends carry on.
  void Make(const QString& ini) {
    thread.reset();
    link.reset();
    home.reset();  // before the next one: its end clears AppRunClass
    home = std::make_unique<PaymentHome>(ini);
    transport = std::make_shared<FakeTransport>();
    TOneCardLink::TOptions options;
    options.clock = clock.Clock();
    options.adapters = [](TAdapterInfo& a) {
      a = TestAdapter();
      return true;
    };
    options.heartbeatPause = 0ms;
    link = std::make_unique<TOneCardLink>(transport, options);
    link->Attach(home->context);
    TUPLoadThread::TOptions t;
    t.run = false;
    thread = std::make_unique<TUPLoadThread>(false, *link, t);
    // The flag lives outside the fixture, so a test that ended offline would pass its state on to
    // the next.
    bYKTOffline.store(false);
  }
  void TearDown() override {
    thread.reset();
    link.reset();
    home.reset();
    bYKTOffline.store(false);
  }
  // Turns of 50 ms for `d`; `each` runs after every turn.
  void Run(std::chrono::milliseconds d, const std::function<void()>& each = {}) {
    // The turn comes before the clock moves, so Run(4s) makes 80 turns at 0 to 3.95 s. `each` sees
    // the same time as the turn it follows.
    for (auto t = 0ms; t < d; t += 50ms) {
      thread->Turn();
      if (each) each();
      clock.Advance(50ms);
    }
  }
  // Seconds since the start of every frame of a command sent, in order.
  std::vector<double> Times(int command) const {
    std::vector<double> out;
    for (const auto& [at, hex] : sends) {
      if (CommandOf(hex) == command) out.push_back(at);
    }
    return out;
  }
  // Times count from this call, so it comes before the first turn. It takes the transport's only
  // afterSend hook.
  void RecordSends() {
    const auto start = link->Now();
    transport->afterSend = [this, start](const QString& hex) {
      sends.emplace_back(std::chrono::duration<double>(link->Now() - start).count(), hex);
    };
  }

  // Declared first and so destroyed last, after the link and the thread that use it.
  FakeClock clock;
  std::unique_ptr<PaymentHome> home;
  std::shared_ptr<FakeTransport> transport;
  std::unique_ptr<TOneCardLink> link;
  std::unique_ptr<TUPLoadThread> thread;
  std::vector<std::pair<double, QString>> sends;
};

// The ini names no port, so 41489 is the default. An InFlightCode of -1 means that no trade is
// waiting for its acknowledgement.
TEST_F(UploadLoop, MakingTheThreadOpensTheSocket) {
  EXPECT_EQ(transport->address, QStringLiteral("10.0.0.9"));
  EXPECT_EQ(transport->port, 41489);
  EXPECT_EQ(link->State().InFlightCode, -1);
}

// Nothing heard yet counts as silence of more than 10 s.
TEST_F(UploadLoop, ASilentServerGetsASignInEveryFiveSecondsWithAHeartbeat) {
  RecordSends();
  // Begin sends the sign-in at 0 without a heartbeat; from 5 s on the turns send both.
  thread->Begin();
  Run(31s);
  EXPECT_EQ(Times(11), (std::vector<double>{0, 5, 10, 15, 20, 25, 30}));
  EXPECT_EQ(Times(29), (std::vector<double>{5, 10, 15, 20, 25, 30}));
  EXPECT_FALSE(bYKTOffline.load());
}

// The failed sign-in from Begin does not change the flag yet. The next one is due at 5 s, which
// the first 4 s miss and the following 2 s include. After that a single frame from the peer and
// one turn clear it.
TEST_F(UploadLoop, ASignInThatCannotGoOutTurnsTheLinkOfflineUntilThePeerIsHeard) {
  transport->accept = false;
  thread->Begin();
  Run(4s);
  EXPECT_FALSE(bYKTOffline.load());
  Run(2s);
  EXPECT_TRUE(bYKTOffline.load());
  transport->accept = true;
  transport->Receive(ServerFrame(28, HexBytes("11")));
  thread->Turn();
  EXPECT_FALSE(bYKTOffline.load());
}

TEST_F(UploadLoop, WhileTheServerIsHeardAHeartbeatGoesEveryTwoSeconds) {
  RecordSends();
  Run(7s, [this] { transport->Receive(ServerFrame(28, HexBytes("11"))); });
  // The first turn had heard nothing yet: a sign-in with its heartbeat.
  EXPECT_EQ(Times(11), (std::vector<double>{0}));
  EXPECT_EQ(Times(29), (std::vector<double>{0, 2, 4, 6}));
}

// A server that acknowledges every upload at once (after the send returns,
// as the socket thread would).
void AckUploads(FakeTransport& transport, std::vector<QString>& pending) {
  for (const QString& hex : pending) {
    const QByteArray d = DataOf(hex);
    // The reply's command is one below the upload's, 124 for 125, and it repeats bytes 29 and 30
    // of the upload, which carry the trade's code.
    transport.Receive(ServerFrame(CommandOf(hex) - 1, QByteArray(1, '\x11') + d.mid(29, 2)));
  }
  pending.clear();
}

// Uploads are only collected while they are sent and acknowledged after the turn, so no reply
// arrives inside a send. Each sent code must match the order in which the trades were added.
TEST_F(UploadLoop, WaitingTradesGoOneAfterTheOtherEachAfterItsAck) {
  std::vector<int> codes = {home->AddTrade(1), home->AddTrade(2), home->AddTrade(3)};
  std::vector<QString> pending;
  std::vector<QString> order;
  transport->afterSend = [&](const QString& hex) {
    if (CommandOf(hex) == 125) {
      pending.push_back(hex);
      order.push_back(hex);
    }
  };
  Run(1s, [&] {
    transport->Receive(ServerFrame(28, HexBytes("11")));
    AckUploads(*transport, pending);
  });
  ASSERT_EQ(order.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(DataOf(order[i]).mid(29, 2).toHex().toInt(nullptr, 16), codes[i]);
    EXPECT_EQ(home->Trade(codes[i]).Upload, 1);
  }
  EXPECT_EQ(link->State().WaitingCount, 0);
}

TEST_F(UploadLoop, AnUnacknowledgedTradeIsSentAgainAfterSixSecondsAndHoldsUpTheRest) {
  RecordSends();
  const int first = home->AddTrade(1);
  home->AddTrade(2);
  Run(15s, [this] { transport->Receive(ServerFrame(28, HexBytes("11"))); });
  const std::vector<double> times = Times(125);
  ASSERT_EQ(times.size(), 3u);
  // The resend needs more than 6 s to pass, and on 50 ms turns the first such moment is 6.05 s
  // later. Sends therefore fall at 0.05, 6.10 and 12.15 s; a fourth at 18.20 s lies beyond the 15
  // s run.
  EXPECT_NEAR(times[0], 0.05, 0.001);
  EXPECT_NEAR(times[1] - times[0], 6.05, 0.001);
  EXPECT_NEAR(times[2] - times[1], 6.05, 0.001);
  for (const auto& [at, hex] : sends) {
    if (CommandOf(hex) == 125) {
      EXPECT_EQ(DataOf(hex).mid(29, 2).toHex().toInt(nullptr, 16), first);
    }
  }
}

TEST_F(UploadLoop, KindTwoNeverUploadsUnsignedOrReturnedTrades) {
  Make(QStringLiteral("[SYSTEM]\nsPosID=00001\niTypeIndex=2\n"));
  // One trade without a sign and one whose Back is 3; neither may go out under either upload
  // command.
  home->AddTrade(1, 0);
  home->AddTrade(2, 1, 3);
  Run(15s, [this] { transport->Receive(ServerFrame(28, HexBytes("11"))); });
  EXPECT_TRUE(transport->SentOf(125).isEmpty());
  EXPECT_TRUE(transport->SentOf(225).isEmpty());
}

// Twelve seconds would otherwise bring several sign-ins and the waiting trade.
TEST_F(UploadLoop, APausedThreadOnlyIdles) {
  thread->Paused = true;
  home->AddTrade(1);
  Run(12s);
  EXPECT_TRUE(transport->Sent().isEmpty());
}

}  // namespace
}  // namespace onecard

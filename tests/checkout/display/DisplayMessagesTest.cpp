// A payment thread sending to the customer display while the program frees
// it: the display closes its port first, so the waiting send is released
// and every later one fails at once; nothing deadlocks.
#include "checkout/display/FrmConsumer.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <atomic>
#include <thread>

#include "checkout/CheckoutMessages.h"
#include "checkout/display/ManualClock.h"
#include "support/TestHome.h"

namespace {

TEST(DisplayMessages, ASendIsReleasedWhenTheDisplayIsDestroyed) {
  TestHome home;
  ManualClock clock;
  TConsumerEnv env;
  env.customerText = [](int) { return QString(); };
  auto display = std::make_unique<Tfrm_Consumer_768_1366>(clock, env);
  QObject* target = display.get();

  std::atomic<int> delivered{0};
  std::atomic<bool> refused{false};
  std::jthread sender([&](std::stop_token stop) {
    while (!stop.stop_requested()) {
      const auto r = platform::SendMessage(target, WM_DISPLAYCMD, kCmdDishCaptions, 0,
                                           QStringLiteral("a|b|c"), stop);
      if (!r.delivered) {
        refused.store(true);
        return;
      }
      ++delivered;
    }
  });
  QElapsedTimer t;
  t.start();
  while (delivered.load() < 20 && t.elapsed() < 20000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  ASSERT_GE(delivered.load(), 20);
  // Freed while the sender waits in (or is about to enter) a send: the GUI
  // thread does not answer sends from here on.
  display.reset();
  t.restart();
  while (!refused.load() && t.elapsed() < 10000) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(refused.load());
  sender.request_stop();
  sender.join();
  // Later sends fail at once.
  EXPECT_FALSE(platform::SendMessage(target, WM_DISPLAYCMD, kCmdReset).delivered);
}

}  // namespace

/*
 * Checks SendMessage within one thread and between threads. A TMessagePort ties a handler to a
 * target object; a sender on another thread waits until the target's thread runs the handler from
 * its event loop, or until something releases the sender. The test thread owns the targets, so it
 * pumps events where delivery is expected and holds off pumping where a close, a shutdown or a
 * stop token must do the releasing. The delivered flag tells the two endings apart. Shutdown
 * outlasts a single test, which is why the fixture resumes messages in TearDown.
 */
#include "platform/WindowMessages.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QThread>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

using platform::SendMessage;
using platform::TMessagePort;
using platform::TWinMessage;
using namespace std::chrono_literals;

namespace {

constexpr unsigned kMsg = platform::WM_USER + 101;

// Runs the GUI thread's event loop until the condition holds (or 10 s).
template <typename Pred>
bool PumpUntil(Pred done) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    // The limit turns a lost message into a failed check instead of a test run that hangs.
    if (t.elapsed() > 10000) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

class MessagesTest : public ::testing::Test {
 protected:
  void TearDown() override { platform::ResumeMessages(); }
};

}  // namespace

TEST_F(MessagesTest, SameThreadIsADirectCall) {
  QObject target;
  std::vector<int> order;
  TMessagePort port(&target, [&](const TWinMessage& m) {
    order.push_back(1);
    return static_cast<qintptr>(m.wParam * 10 + m.lParam);
  });
  // No events are pumped here, so the handler can run only inside this call. The order 1, 2
  // confirms that, and 4 * 10 + 2 = 42 shows both parameters arriving and the handler's result
  // coming back.
  const auto r = SendMessage(&target, kMsg, 4, 2);
  order.push_back(2);
  EXPECT_TRUE(r.delivered);
  EXPECT_EQ(r.result, 42);
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST_F(MessagesTest, OtherThreadWaitsForTheHandlerOnTheTargetThread) {
  QObject target;
  QThread* handlerThread = nullptr;
  QString seenText;
  TMessagePort port(&target, [&](const TWinMessage& m) {
    handlerThread = QThread::currentThread();
    seenText = m.text;
    return static_cast<qintptr>(7);
  });
  std::atomic<bool> finished{false};
  platform::TSendResult r;
  std::thread sender([&] {
    r = SendMessage(&target, kMsg, 0, 0, QStringLiteral("1|红烧肉|12.50"));
    finished.store(true);
  });
  // The loop must run before the join: the sender waits for the handler, and the handler waits for
  // this thread's event loop. Joining first would block both.
  ASSERT_TRUE(PumpUntil([&] { return finished.load(); }));
  sender.join();
  EXPECT_TRUE(r.delivered);
  EXPECT_EQ(r.result, 7);
  EXPECT_EQ(handlerThread, QThread::currentThread());
  EXPECT_EQ(seenText, u"1|红烧肉|12.50");
}

TEST_F(MessagesTest, NoReceiverFailsAtOnce) {
  QObject plain;
  EXPECT_FALSE(SendMessage(nullptr, kMsg).delivered);
  EXPECT_FALSE(SendMessage(&plain, kMsg).delivered);
  auto gone = std::make_unique<QObject>();
  // Keeps the bare address beyond the object's life. After the reset below, a send to it has to
  // fail without dereferencing the address.
  QObject* handle = gone.get();
  {
    TMessagePort port(gone.get(), [](const TWinMessage&) { return qintptr{1}; });
  }
  gone.reset();
  std::thread t([&] { EXPECT_FALSE(SendMessage(handle, kMsg).delivered); });
  t.join();
}

// The GUI thread that closes a screen stops the screen's threads; a thread
// blocked sending to that screen must be let go, not deadlock the join.
TEST_F(MessagesTest, ClosingThePortReleasesWaitingSenders) {
  auto target = std::make_unique<QObject>();
  auto port = std::make_unique<TMessagePort>(target.get(), [](const TWinMessage&) {
    ADD_FAILURE() << "the handler of a closed port ran";
    return qintptr{1};
  });
  std::atomic<int> waiting{0};
  std::vector<std::jthread> senders;
  // The -1 marks a sender that has not returned. Each thread writes its own element, so no lock is
  // needed; a vector of bool would pack the flags into shared bytes and lose that.
  std::vector<int> delivered(4, -1);
  for (int i = 0; i < 4; ++i) {
    senders.emplace_back([&, i] {
      waiting.fetch_add(1);
      delivered[static_cast<size_t>(i)] = SendMessage(target.get(), kMsg).delivered ? 1 : 0;
    });
  }
  while (waiting.load() < 4) std::this_thread::sleep_for(1ms);
  std::this_thread::sleep_for(20ms);  // let them reach their wait
  // Closing happens on the target's thread while no events are pumped, so the waiting sends can
  // end only by being released, not by being handled.
  port->Close();
  senders.clear();  // joins: must not hang
  EXPECT_EQ(delivered, (std::vector<int>(4, 0)));
  // The queued calls are still in the event queue; they must not run.
  QCoreApplication::processEvents();
  port.reset();
  target.reset();
}

TEST_F(MessagesTest, ShutdownReleasesSendersWhileTheGuiThreadJoinsThem) {
  QObject target;
  TMessagePort port(&target, [](const TWinMessage&) { return qintptr{1}; });
  std::atomic<bool> started{false};
  // Starts out as delivered, so the later check passes only if the send really stored a failure.
  platform::TSendResult r{true, 5};
  std::jthread sender([&] {
    started.store(true);
    r = SendMessage(&target, kMsg);
  });
  while (!started.load()) std::this_thread::sleep_for(1ms);
  std::this_thread::sleep_for(20ms);
  platform::ShutdownMessages();
  sender.join();
  EXPECT_FALSE(r.delivered);
  EXPECT_TRUE(platform::MessagesShutDown());
  // A sender that arrives after shutdown must fail at once instead of starting a wait that nobody
  // would end.
  std::thread late([&] { EXPECT_FALSE(SendMessage(&target, kMsg).delivered); });
  late.join();
  // Not even a direct call reaches a handler once shutdown began.
  EXPECT_FALSE(SendMessage(&target, kMsg).delivered);
}

TEST_F(MessagesTest, StopTokenReleasesTheSender) {
  QObject target;
  TMessagePort port(&target, [](const TWinMessage&) { return qintptr{1}; });
  std::atomic<bool> returned{false};
  // std::jthread passes its own stop token to the function, so request_stop below reaches the wait
  // inside SendMessage.
  std::jthread sender([&](std::stop_token stop) {
    EXPECT_FALSE(SendMessage(&target, kMsg, 0, 0, {}, stop).delivered);
    returned.store(true);
  });
  std::this_thread::sleep_for(20ms);
  // No events have been pumped, so the sender must still be waiting. This shows that the stop
  // request releases it, not an early failure.
  EXPECT_FALSE(returned.load());
  sender.request_stop();
  sender.join();
  EXPECT_TRUE(returned.load());
  // The abandoned call is dropped, not run late.
  QCoreApplication::processEvents();
}

// Many senders while the receiver handles some of their messages and is
// then destroyed: every sender returns, and every send reported as
// delivered was handled exactly once.
TEST_F(MessagesTest, ReceiverDestroyedUnderLoad) {
  auto target = std::make_unique<QObject>();
  // The senders use this copy of the address, because calling target.get() in them while this
  // thread resets target would be a data race.
  QObject* handle = target.get();
  std::atomic<int> handled{0};
  auto port = std::make_unique<TMessagePort>(target.get(), [&](const TWinMessage& m) {
    handled.fetch_add(1);
    return static_cast<qintptr>(m.wParam);
  });
  std::atomic<int> delivered{0};
  std::atomic<int> wrong{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> senders;
  for (int i = 0; i < 4; ++i) {
    senders.emplace_back([&, i] {
      for (quintptr n = 0; !stop.load(); ++n) {
        // The handler returns wParam unchanged. A reply handed to the wrong sender would usually
        // differ from n + i and be counted as wrong.
        const auto r = SendMessage(handle, kMsg, n + static_cast<quintptr>(i));
        if (r.delivered) {
          delivered.fetch_add(1);
          if (r.result != static_cast<qintptr>(n + static_cast<quintptr>(i))) wrong.fetch_add(1);
        }
      }
    });
  }
  ASSERT_TRUE(PumpUntil([&] { return handled.load() >= 200; }));
  // The port goes before its target, while the senders are still looping; from here on their sends
  // have to fail rather than wait.
  port.reset();
  target.reset();
  stop.store(true);
  for (auto& t : senders) t.join();
  // Runs what is left in the queue before the counts are compared. An abandoned call that still
  // reached the handler would raise handled above delivered.
  QCoreApplication::processEvents();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(delivered.load(), handled.load());
}

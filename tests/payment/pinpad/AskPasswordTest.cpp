// Asking for the PIN from a payment thread: the pad runs on the GUI thread,
// its answer comes back to the thread, and stopping the thread while the
// customer types never leaves anyone waiting.
#include "payment/pinpad/AskPassword.h"

#include "payment/pinpad/FrmPassword.h"
#include "payment/pinpad/PinPadFixture.h"
#include "support/Gate.h"

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <functional>
#include <thread>

using payment::AskPassword;
using payment::TPinAnswer;

namespace {

using Commands = std::vector<std::pair<int, QString>>;

TfrmPassword* OpenPad() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (auto* pad = qobject_cast<TfrmPassword*>(w); pad && pad->isVisible()) return pad;
  }
  return nullptr;
}

class AskPasswordTest : public PinPadTest {
 protected:
  // Runs `act` on the GUI thread once a pad is open (the pad's own event
  // loop runs the timer).
  void WhenPadOpens(std::function<void(TfrmPassword&)> act) {
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
      if (TfrmPassword* pad = OpenPad()) {
        timer->stop();
        timer->deleteLater();
        act(*pad);
      }
    });
    timer->start();
  }
  // Asks from a thread of its own and waits (serving the GUI) for the answer.
  TPinAnswer AskFromThread() {
    TPinAnswer answer;
    std::atomic<bool> done{false};
    std::jthread asker([&](std::stop_token stop) {
      answer = AskPassword(stop);
      done = true;
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 30000));
    return answer;
  }
};

TEST_F(AskPasswordTest, OkGivesThePinToTheAskingThread) {
  WhenPadOpens([](TfrmPassword& pad) {
    for (int d : {1, 2, 3, 4}) QTest::mouseClick(pad.BtnNum[d], Qt::LeftButton);
    QTest::mouseClick(pad.btnOK, Qt::LeftButton);
  });
  const TPinAnswer answer = AskFromThread();
  EXPECT_FALSE(answer.PinCancelled);
  EXPECT_EQ(answer.Pin, QStringLiteral("1234"));
  // The display saw the entry as stars only, then the panel went.
  EXPECT_EQ(display_.Commands(), (Commands{{100, ""},
                                           {100, "*"},
                                           {100, "**"},
                                           {100, "***"},
                                           {100, "****"},
                                           {100, ""},
                                           {101, ""}}));
  EXPECT_EQ(OpenPad(), nullptr);
}

TEST_F(AskPasswordTest, CancelIsPinCancelled) {
  WhenPadOpens([](TfrmPassword& pad) {
    QTest::mouseClick(pad.BtnNum[5], Qt::LeftButton);
    QTest::keyClick(pad.edtPassword, Qt::Key_Escape);
  });
  const TPinAnswer answer = AskFromThread();
  EXPECT_TRUE(answer.PinCancelled);
  EXPECT_EQ(answer.Pin, QString());
}

TEST_F(AskPasswordTest, StoppingTheThreadDuringEntryReleasesItAndClosesThePad) {
  TPinAnswer answer;
  Gate answered;
  std::jthread asker([&](std::stop_token stop) {
    answer = AskPassword(stop);
    answered.Open();
  });
  bool released = false;
  QPointer<TfrmPassword> open;
  WhenPadOpens([&](TfrmPassword& pad) {
    open = &pad;
    QTest::mouseClick(pad.BtnNum[7], Qt::LeftButton);
    // What the checkout does when it goes while the pad is up: stop the
    // thread and wait for it, here on the GUI thread inside the pad's loop.
    asker.request_stop();
    released = answered.Wait(std::chrono::seconds(20));
    asker.join();
  });
  EXPECT_TRUE(QTest::qWaitFor([&] { return released && OpenPad() == nullptr; }, 30000));
  EXPECT_TRUE(released);
  EXPECT_TRUE(answer.PinCancelled);
  EXPECT_EQ(answer.Pin, QString());
  EXPECT_TRUE(open.isNull());  // freed
  ASSERT_FALSE(display_.Commands().empty());
  EXPECT_EQ(display_.Commands().back(), (std::pair<int, QString>{101, ""}));
}

TEST_F(AskPasswordTest, AStoppedThreadGetsNoPad) {
  std::stop_source source;
  source.request_stop();
  const TPinAnswer answer = AskPassword(source.get_token());
  EXPECT_TRUE(answer.PinCancelled);
  EXPECT_TRUE(display_.Commands().empty());
  EXPECT_EQ(OpenPad(), nullptr);
}

TEST_F(AskPasswordTest, ASecondRequestWhileAPadIsOpenIsCancelled) {
  TPinAnswer second;
  WhenPadOpens([&second](TfrmPassword& pad) {
    second = AskPassword();  // from the GUI thread, while the first pad waits
    QTest::mouseClick(pad.BtnNum[9], Qt::LeftButton);
    QTest::mouseClick(pad.btnOK, Qt::LeftButton);
  });
  const TPinAnswer first = AskFromThread();
  EXPECT_TRUE(second.PinCancelled);
  EXPECT_FALSE(first.PinCancelled);
  EXPECT_EQ(first.Pin, QStringLiteral("9"));
}

}  // namespace

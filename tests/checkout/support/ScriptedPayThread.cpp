/*
 * Plays the payment thread's part for a test: steps queued by the test's thread are taken one at a
 * time by a worker, which sends the window messages and changes the shared checkout state. Claim,
 * Succeed, Fail and Notify all go through Run, which queues the step and handles events until it
 * is done. Claim comes before Succeed or Fail, since both end the payment claim. Install makes the
 * checkout build this class, and Last then finds the instance it built.
 */
#include "ScriptedPayThread.h"

#include "checkout/CheckoutMessages.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <chrono>

namespace {

// Does not own the thread: the checkout holds the unique_ptr.
std::atomic<TScriptedPayThread*> gLast{nullptr};

}  // namespace

TScriptedPayThread::TScriptedPayThread(QObject* hWorking) : hWorking_(hWorking) {
  thread_ = std::jthread([this] {
    for (;;) {
      std::function<void()> step;
      {
        std::unique_lock lock(m_);
        cv_.wait(lock, [this] { return stop_ || !steps_.empty(); });
        // After a stop, steps still queued are run first; the loop ends only once the queue is
        // empty.
        if (steps_.empty()) return;
        step = std::move(steps_.front());
        steps_.pop_front();
      }
      // Runs without the lock, so Terminate can take m_ while a step waits for its message to be
      // answered.
      step();
    }
  });
}

TScriptedPayThread::~TScriptedPayThread() {
  Terminate();
  WaitFor();
  TScriptedPayThread* self = this;
  // Clears the pointer only if it still names this object, so a thread made later stays
  // registered.
  gLast.compare_exchange_strong(self, nullptr);
}

void TScriptedPayThread::Run(const std::function<void()>& step) {
  // Shared with the step, so the flag still exists if the step ends after Run has given up
  // waiting.
  auto done = std::make_shared<std::atomic<bool>>(false);
  {
    std::lock_guard lock(m_);
    steps_.push_back([step, done] {
      step();
      done->store(true);
    });
  }
  cv_.notify_all();
  // The thread's sends are answered on this thread.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done->load() && std::chrono::steady_clock::now() < until)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

bool TScriptedPayThread::Claim() {
  bool claimed = false;
  Run([&] {
    claimed = CheckoutState().ClaimPayment(TPayer::Device).has_value();
    if (claimed) platform::SendMessage(hWorking_, WM_WORKNOTIFY, 0, 10);
  });
  return claimed;
}

void TScriptedPayThread::Succeed(const QString& fields) {
  Run([&] {
    TCheckoutState& state = CheckoutState();
    platform::SendMessage(hWorking_, WM_WORKNOTIFY, 3, 0, fields);
    // Set before status 2 is sent, because the checkout handles that message while this thread
    // waits and may read the flags.
    state.bPaid.store(true);
    state.bPaidHold.store(true);
    platform::SendMessage(hWorking_, WM_WORKNOTIFY, 0, 2);
    platform::SendMessage(hWorking_, WM_WORKNOTIFY, 13, 0);
    platform::SendMessage(hWorking_, WM_WORKNOTIFY, 4, 0);
    state.bReadyToPay.store(false);
    state.PayState.store(0);
    state.EndPayment();
  });
}

void TScriptedPayThread::Fail(int status) {
  Run([&] {
    platform::SendMessage(hWorking_, WM_WORKNOTIFY, 0, status);
    CheckoutState().PayState.store(0);
    CheckoutState().EndPayment();
  });
}

void TScriptedPayThread::Notify(quintptr command, qintptr number, const QString& text) {
  Run([&] { platform::SendMessage(hWorking_, WM_WORKNOTIFY, command, number, text); });
}

void TScriptedPayThread::Terminate() {
  ++terminated;
  {
    std::lock_guard lock(m_);
    stop_ = true;
  }
  cv_.notify_all();
}

void TScriptedPayThread::WaitFor() {
  ++waited;
  // A joined thread is no longer joinable, so the destructor can call this again after the
  // checkout has. Terminate must come first, or the join waits without end.
  if (thread_.joinable()) thread_.join();
}

TScriptedPayThread* TScriptedPayThread::Last() { return gLast.load(); }

void TScriptedPayThread::Install() {
  CheckoutPayment().devicePayThread = [](QObject* hWorking, bool) {
    auto thread = std::make_unique<TScriptedPayThread>(hWorking);
    gLast.store(thread.get());
    return std::unique_ptr<TDevicePayThread>(std::move(thread));
  };
}

void TScriptedPayThread::Uninstall() {
  CheckoutPayment().devicePayThread = nullptr;
  gLast.store(nullptr);
}

#pragma once
// A device payment thread whose payment steps a test drives. Each step runs
// on the thread's own thread and sends the checkout exactly the window
// messages a real payment thread sends (synchronously, as SendMessage does),
// while the calling (GUI) thread processes events until the step is done.
// The checkout's calls on the thread (pause, resume, face recognition,
// cancel, end) are counted.

#include "checkout/CheckoutPayment.h"
#include "checkout/CheckoutState.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class TScriptedPayThread : public TDevicePayThread {
 public:
  explicit TScriptedPayThread(QObject* hWorking);
  ~TScriptedPayThread() override;

  // ---- steps (each waits for its end while the caller's events run) ----
  // ClaimPayment as the device thread; with the claim, status 10 (paying).
  bool Claim();
  // The end of a successful payment: 3 with the record fields, the paid
  // flags, status 2, 13 (mode back), 4 (commit), then the claim ends.
  void Succeed(const QString& fields = QStringLiteral("|||0|0.00|0.00|0.00|98"));
  // A refused payment: the status, then the claim ends.
  void Fail(int status = 3);
  // Any message of the thread to the checkout.
  void Notify(quintptr command, qintptr number = 0, const QString& text = {});
  // Runs `step` on the thread.
  void Run(const std::function<void()>& step);

  // ---- TDevicePayThread ----
  void StopWork() override { ++stopWork; }
  void StartWork() override { ++startWork; }
  bool FaceRecogOn() override {
    ++faceOn;
    return true;
  }
  bool FaceRecogOff() override {
    ++faceOff;
    return true;
  }
  void Terminate() override;
  void WaitFor() override;

  std::atomic<int> stopWork{0}, startWork{0}, faceOn{0}, faceOff{0}, terminated{0}, waited{0};

  // The thread the checkout made last (none before), and the factory that
  // makes it.
  static TScriptedPayThread* Last();
  static void Install();
  static void Uninstall();

 private:
  QObject* hWorking_;
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> steps_;
  bool stop_ = false;
  std::jthread thread_;
};

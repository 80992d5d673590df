#pragma once
// The side of the payment threads that the checkout screen drives. The
// payment layer builds the threads and terminals and hands in their
// factories through CheckoutPayment(); without a factory no thread exists and
// orders are shown but not paid.

#include <QObject>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

// The device payment thread (card reader, terminals, face). It runs while
// the checkout screen exists; the screen pauses and resumes it and switches
// face recognition on the customer display.
class TDevicePayThread {
 public:
  virtual ~TDevicePayThread() = default;
  virtual void StopWork() = 0;   // pauses the loop
  virtual void StartWork() = 0;  // resumes it
  virtual bool FaceRecogOn() = 0;
  virtual bool FaceRecogOff() = 0;
  // Asks the thread to end; returns at once.
  virtual void Terminate() = 0;
  // Returns once the thread has ended.
  virtual void WaitFor() = 0;
  // The operator cancelled: the thread drops a card it read once no payment
  // runs, and clears the flag.
  std::atomic<bool> CancelRequested{false};
};

// The pay-code payment thread (a scanned wallet code).
class TPayCodeThread {
 public:
  virtual ~TPayCodeThread() = default;
  virtual void StopWork() = 0;
  virtual void StartWork() = 0;
  virtual void Terminate() = 0;
  virtual void WaitFor() = 0;
};

// A payment terminal that may wait for the customer (the DS terminal, the
// Tovk POS terminal): the checkout cancels that wait.
class TPayTerminal {
 public:
  virtual ~TPayTerminal() = default;
  virtual void CancelWait() = 0;
};

class TCheckoutPayment {
 public:
  // Each makes a running thread that reports to `hWorking` (the checkout
  // screen); `paused` is its start state (the checkout passes false).
  std::function<std::unique_ptr<TDevicePayThread>(QObject* hWorking, bool paused)> devicePayThread;
  std::function<std::unique_ptr<TPayCodeThread>(QObject* hWorking, bool paused)> payCodeThread;

  // The terminals the device payment thread made (DSPos for kind 1, TovkPos
  // for kind 3); it sets them when made and clears them before they go.
  void SetTerminals(std::shared_ptr<TPayTerminal> dsPos, std::shared_ptr<TPayTerminal> tovkPos);
  std::shared_ptr<TPayTerminal> DSPos() const;
  std::shared_ptr<TPayTerminal> TovkPos() const;

 private:
  mutable std::mutex lock_;
  std::shared_ptr<TPayTerminal> dsPos_, tovkPos_;
};

TCheckoutPayment& CheckoutPayment();

// The face-pass platform's pay-type code of a card payment: 1 gives 5, 2
// gives 6, any other kind 4.
int CardPayTypeCode(uint8_t kind);

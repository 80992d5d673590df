#pragma once
// Synchronous window messages between screens and threads. A QObject becomes
// a receiver by owning a TMessagePort; SendMessage runs the port's handler on
// the thread the receiver lives on and waits for its result: a direct call
// when the sender is on that thread already, otherwise a queued call the
// sender blocks on.
//
// A send never hangs on a receiver that cannot answer any more: it fails at
// once when the target is not a receiver (never was, or is gone), and a
// waiting sender is released when the receiver closes its port, when the
// program shuts its messages down, or when the sender's stop token fires.
// That is what lets the GUI thread stop a thread that is sending to it: close
// the port (or shut messages down) first, then join.

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <stop_token>

namespace platform {

constexpr unsigned WM_USER = 0x0400;

struct TWinMessage {
  unsigned msg = 0;
  quintptr wParam = 0;
  qintptr lParam = 0;
  // Commands that carry text ("|"-separated fields) send it here.
  QString text;
};

using TMessageHandler = std::function<qintptr(const TWinMessage&)>;

struct TSendResult {
  // The handler ran to its end and `result` is its answer.
  bool delivered = false;
  qintptr result = 0;
};

class TMessagePort {
 public:
  // From now on `owner` receives messages; the handler runs on the thread
  // `owner` lives on. One port per owner; a second one replaces the first.
  TMessagePort(QObject* owner, TMessageHandler handler);
  // Closes the port.
  ~TMessagePort();
  TMessagePort(const TMessagePort&) = delete;
  TMessagePort& operator=(const TMessagePort&) = delete;

  // Sends to the owner fail from now on and senders still waiting are
  // released with a failure. Idempotent.
  void Close();

  struct State;

 private:
  std::shared_ptr<State> state_;
};

TSendResult SendMessage(QObject* target, unsigned msg, quintptr wParam = 0, qintptr lParam = 0,
                        const QString& text = {}, std::stop_token stop = {});

// The program is ending: every waiting send is released and every later one
// fails at once.
void ShutdownMessages();
// Messages work again (a new run within the same process).
void ResumeMessages();
bool MessagesShutDown();

}  // namespace platform

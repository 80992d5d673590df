#pragma once
// What the one-card tests share: a transport that records what the link
// sends and lets the test play the server, and a steady clock the test
// moves.

#include "PaymentHome.h"

#include "datastore/BAWLists.h"
#include "datastore/TradeRecords.h"
#include "payment/common/SteadyClock.h"
#include "payment/onecard/OneCardLink.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class FakeTransport final : public onecard::ICardTransport {
 public:
  void SynchFunc(TReceive callback) override;
  void SetSocket(const QString& address, uint16_t port, int timeoutMs) override;
  bool OnSend(const QString& hex) override;
  void Close() override { closes.fetch_add(1); }

  // Plays a piece of the server's bytes into the callback.
  void Receive(const QByteArray& bytes);
  // The frames sent so far (hex), and those of one command.
  QStringList Sent() const;
  QStringList SentOf(int command) const;
  void ClearSent();

  std::atomic<bool> accept{true};
  std::atomic<int> closes{0};
  QString address;
  uint16_t port = 0;
  int timeoutMs = 0;
  // Called after each send, outside any lock of the transport.
  std::function<void(const QString& hex)> afterSend;

 private:
  mutable std::mutex lock_;
  TReceive callback_;
  QStringList sent_;
};

// Command byte of a frame's hex.
int CommandOf(const QString& frameHex);
// The data bytes of a frame's hex (after the POS number, before the sum).
QByteArray DataOf(const QString& frameHex);

class FakeClock {
 public:
  payment::TSteadyClock Clock() {
    return [this] { return payment::TSteadyTime(std::chrono::nanoseconds(now_.load())); };
  }
  void Advance(std::chrono::nanoseconds d) { now_.fetch_add(d.count()); }

 private:
  // Far from the clock's zero, so "long ago" is not mistaken for a moment.
  std::atomic<int64_t> now_{std::chrono::nanoseconds(std::chrono::hours(100)).count()};
};

// A frame from the server: a packet of POS 1 with `command` and the data.
QByteArray ServerFrame(int command, const QByteArray& data);

// The adapter of the sign-in fixtures.
onecard::TAdapterInfo TestAdapter();

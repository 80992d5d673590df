#pragma once
// The link to the one-card server: the state the receive callback and the
// link thread share, every message the terminal sends, the handling of
// every message the server sends, and the consumption request and answer of
// a card payment.
//
// Locks: the link state and the upload in flight are under one lock (an
// upload holds it from the selection of its record until InFlightCode is
// set, so its acknowledgement cannot slip in between); the consumption
// request and answer have a lock of their own, so a slow upload query never
// holds up a card's answer. The link times are atomics.

#include "Public/AppRunClass.h"
#include "payment/common/PaymentServices.h"
#include "payment/common/SteadyClock.h"
#include "payment/onecard/AdapterInfo.h"
#include "payment/onecard/CardSocket.h"
#include "payment/onecard/RingBuffer.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

class TBAWLists;
class TTRecss;

namespace onecard {

// The consumption waiting for its answer; an empty account when none.
struct TIDSendAccount {
  QString Account;
  Money Amount;
};

// A moment of the link on the steady clock; nothing for "never".
using TLinkTime = std::optional<payment::TSteadyTime>;

struct TLinkState {
  TLinkTime LastFrameTime;
  TLinkTime HeartbeatSentTime;
  TLinkTime HeartbeatAnsweredTime;
  TLinkTime SignInTime;
  TLinkTime LastUploadTime;
  int WaitingCount = 0;
  int64_t InFlightCode = -1;
};

class TOneCardLink final : public payment::IOneCardLink {
 public:
  struct TOptions {
    payment::TSteadyClock clock = payment::RealSteadyClock();
    TAdapterProvider adapters = &GetLocalAdapterInfo;
    // The pause after each heartbeat, so that the server's answer can come
    // before the next message.
    std::chrono::milliseconds heartbeatPause{20};
  };

  explicit TOneCardLink(std::shared_ptr<ICardTransport> transport);
  TOneCardLink(std::shared_ptr<ICardTransport> transport, TOptions options);
  ~TOneCardLink() override;

  // The context whose settings, card lists, card configuration and trade
  // records the link works on; the link thread attaches it when it is made
  // and detaches it when it has stopped.
  void Attach(TAppRunClass& context);
  void Detach();

  // What the link thread does when it is made: InFlightCode -1, the four
  // link times "never", the callback and the socket to sCardIP:iCardPort
  // with a connect time-out of 10000 ms.
  void ResetForThread();
  void Connect();
  ICardTransport& Transport() { return *FTransport; }

  // ---- what the terminal sends; each is the result of the send ----
  bool SendCardPacket(const QString& hex);
  bool SendParamAck(bool ok);
  bool SendBlackListAck(uint8_t subCode, bool ok, const QString& firstCard);
  bool SendWhiteListAck(uint8_t subCode, bool ok, const QString& firstCard);
  // False, sending nothing, without an adapter or with an address that is
  // not four dotted numbers.
  bool SendSignIn();
  bool SendKeyAck(bool ok);
  bool SendTimeAck(bool ok);
  bool SendHeartbeat();
  // The upload step of device kinds other than 2, and of kind 2 (signed
  // trades without Back only).
  bool UploadTradeRecord();
  bool UploadTradeRecordEx();

  // ---- the payment side (IOneCardLink) ----
  // Refuses (false, nothing sent) a card number that is not a decimal in
  // 0..4294967295 and an amount outside 0..42949672.95.
  bool SendConsumption(const QString& cardNo, Money amount) override;
  bool Answered() const override;
  payment::TIDRecAccount Answer() const override;
  TIDSendAccount Request() const;

  // The receive callback: every piece the socket received, as hex text.
  void OnCardServerData(const QString& hex);

  TLinkState State() const;
  payment::TSteadyTime Now() const { return FOptions.clock(); }
  // The settings snapshot of the attached context (defaults without one).
  std::shared_ptr<const TRunPara> Para() const;

 private:
  struct TEnv {
    TAppRunClass* context = nullptr;
    std::shared_ptr<TBAWLists> cardLists;
    std::shared_ptr<TTRecss> uploads;
  };
  std::shared_ptr<const TEnv> Env() const;

  bool SendCommand(uint8_t command, QByteArrayView data);
  bool SendCommandAs(uint8_t command, uint16_t pos, QByteArrayView data);
  bool SendListAck(uint8_t command, uint8_t subCode, bool ok, const QString& firstCard);
  bool Upload(bool ex);

  void Handle(QByteArrayView packet);
  void HandleParams(QByteArrayView p, const TEnv& env);
  void HandleCardList(QByteArrayView p, const TEnv& env);
  void HandleKey(QByteArrayView p, const TEnv& env);
  void HandleTime(QByteArrayView p);
  void HandleAnswer(QByteArrayView p);
  void HandleUploadAck(QByteArrayView p, const TEnv& env);

  void Stamp(std::atomic<int64_t>& field);
  static TLinkTime Read(const std::atomic<int64_t>& field);

  const std::shared_ptr<ICardTransport> FTransport;
  const TOptions FOptions;

  mutable std::mutex FEnvLock;
  std::shared_ptr<const TEnv> FEnv;

  // Received bytes not yet taken out as frames; only the callback reads it.
  TMRingBuffer YKTRing;

  // The link state and the upload in flight.
  mutable std::mutex FLock;
  int WaitingCount = 0;
  int64_t InFlightCode = -1;
  std::atomic<int64_t> LastFrameTime;
  std::atomic<int64_t> HeartbeatSentTime;
  std::atomic<int64_t> HeartbeatAnsweredTime;
  std::atomic<int64_t> SignInTime;
  std::atomic<int64_t> LastUploadTime;

  // The card payment's request and answer.
  mutable std::mutex FAnswerLock;
  TIDSendAccount YKTRequest;
  payment::TIDRecAccount YKTAnswer;
  std::atomic<bool> bYKTAnswered{false};
};

}  // namespace onecard

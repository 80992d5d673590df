#pragma once
// The order and payment state the checkout screen shares with its callback
// server threads and the payment threads. One instance lives as long as the
// program (CheckoutState()); values are kept from one opening of the screen
// to the next unless the screen sets them.
//
// Flags, bytes and ticks are atomics. Money, texts and the order lines sit
// behind one mutex and are handed out as copies. A payment is claimed with
// ClaimPayment and ended with EndPayment; nothing else writes bPaying. The
// order grows only while no payment is claimed, so the order a claimant
// charges never changes under it.

#include "Public/Money.h"
#include "checkout/WorkList.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

// Who claims a payment: the device payment thread stays out while a scanned
// pay code waits (bQrPending); the pay-code thread pays only that code.
enum class TPayer { Device, PayCode };

class TCheckoutState {
 public:
  // ---- flags ----
  std::atomic<bool> bReadyToPay{false};   // the last evaluation found the order payable
  std::atomic<uint8_t> PayState{0};       // step of the device payment
  std::atomic<bool> bPaid{false};         // paid, or settled in recognition-only mode
  std::atomic<bool> bPaidHold{false};     // the paid result is held on the screens
  std::atomic<bool> bQrPending{false};    // a scanned pay code waits for its thread
  std::atomic<int> QrCodeType{0};
  std::atomic<uint8_t> FacePayMode{0};    // 1 face payment, 0 card payment
  std::atomic<uint8_t> FacePayModeStart{0};
  std::atomic<bool> bFaceReady{false};    // the face engine ran when the device thread was made
  std::atomic<bool> bPlateOn{false};      // a tray stands on the counter
  std::atomic<bool> bCorrecting{false};
  std::atomic<bool> bIdChecking{false};
  std::atomic<bool> bPosWaitPin{false};
  std::atomic<bool> bOperatorCancelled{true};
  std::atomic<bool> bScreenPaused{false};
  std::atomic<uint32_t> YKTRequestTick{0};
  std::atomic<int> LastStatus{0};         // last status shown other than 6

  // The order holds a region that is no line; payment waits. Written with
  // the lines (AddLines, ResetOrder), so a claim never sees one without the
  // other.
  bool UnknownDish() const { return bUnknownDish_.load(); }
  void SetUnknownDish(bool unknown);

  // ---- the payment ----
  bool Paying() const { return bPaying_.load(); }
  // Sets bPaying when it is clear and the order can be paid: a total above
  // 0, no unrecognised region, not paid or held, and for the device thread
  // no pay code waiting (for the pay-code thread one waiting). Returns the
  // total and keeps a copy of the lines for the trade record; nothing when
  // refused.
  std::optional<Money> ClaimPayment(TPayer who);
  // Clears bPaying (idempotent) and tells the screen, which then applies the
  // tray notices that came during the payment.
  void EndPayment();
  // The lines as they were when the running payment was claimed.
  TWordLists ClaimedLines() const;
  // Runs on the thread that ends a payment; the screen sets it while open.
  void SetPaymentEndedHandler(std::function<void()> handler);

  // ---- the order ----
  TWordLists WorkLists() const;
  Money TotalMoney() const;
  Money TotalQuantity() const;
  // Merges the lines in and marks an unrecognised region, in one step;
  // refused (false) while a payment is claimed.
  bool AddLines(const TWordLists& lines, bool unknownDish);
  // Empties the order and clears bUnknownDish; refused while a payment is
  // claimed.
  bool ResetOrder();
  // Empties the order whatever runs: the claimant keeps its copy.
  void ClearOrder();

  // ---- money and texts of the running payment ----
  Money PayMoney() const;
  void SetPayMoney(Money value);
  Money PaidMoney() const;
  void SetPaidMoney(Money value);
  Money AlipayRate() const;
  Money WechatRate() const;
  // Each rate outside 0.01 .. 10.00 becomes 1.00.
  void CheckRates();
  QString QrCode() const;
  void SetQrCode(const QString& code);
  QString LocalTradeNo() const;
  void SetLocalTradeNo(const QString& text);
  QString ServerTradeNo() const;
  void SetServerTradeNo(const QString& text);

  // ---- the result on display ----
  QString RecogJson() const;
  QString RecogJsonOrig() const;
  void SetRecognition(const QString& text);  // both, as it arrived
  void SetRecogJson(const QString& text);    // a correction's rewrite

 private:
  void Recount();  // caller holds m_

  std::atomic<bool> bPaying_{false};
  std::atomic<bool> bUnknownDish_{false};

  mutable std::mutex m_;
  TWordLists lines_;
  TWordLists claimed_;
  Money total_, quantity_;
  Money payMoney_, paidMoney_;
  Money alipayRate_ = Money::FromYuan(1), wechatRate_ = Money::FromYuan(1);
  QString qrCode_, localTradeNo_, serverTradeNo_;
  QString recogJson_, recogJsonOrig_;

  std::mutex handlerLock_;
  std::function<void()> onEnded_;
};

TCheckoutState& CheckoutState();

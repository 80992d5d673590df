/*
 * Guards an order and its payment so that the two cannot drift apart. ClaimPayment tests and sets
 * bPaying_ under the mutex that AddLines and ResetOrder also take, and copies the lines to
 * claimed_; while the claim stands those two refuse. EndPayment drops the claim under the same
 * mutex, then runs the screen's handler under a second one.
 */
#include "checkout/CheckoutState.h"

TCheckoutState& CheckoutState() {
  static TCheckoutState state;
  return state;
}

void TCheckoutState::SetUnknownDish(bool unknown) {
  std::lock_guard lock(m_);
  // An atomic store alone could fall between ClaimPayment's test of this flag and its setting of
  // bPaying_; the lock rules that out.
  bUnknownDish_.store(unknown);
}

std::optional<Money> TCheckoutState::ClaimPayment(TPayer who) {
  std::lock_guard lock(m_);
  if (bPaying_.load() || total_ <= Money() || bUnknownDish_.load() || bPaid.load() ||
      bPaidHold.load()) {
    return std::nullopt;
  }
  // With a code waiting the left side is true, so PayCode passes and Device is refused; with none
  // waiting it is the other way round.
  if (bQrPending.load() != (who == TPayer::PayCode)) return std::nullopt;
  bPaying_.store(true);
  claimed_ = lines_;
  return total_;
}

void TCheckoutState::EndPayment() {
  {
    std::lock_guard lock(m_);
    // Only a call that finds the flag set goes on, so a repeated end runs no handler.
    if (!bPaying_.exchange(false)) return;
    claimed_.clear();
  }
  // Held while the handler runs, so that a screen going away never misses
  // one that is under way.
  std::lock_guard lock(handlerLock_);
  // m_ is free again here, so the handler can use the getters, but it must not call
  // SetPaymentEndedHandler, which takes the lock held now.
  if (onEnded_) onEnded_();
}

TWordLists TCheckoutState::ClaimedLines() const {
  std::lock_guard lock(m_);
  return claimed_;
}

void TCheckoutState::SetPaymentEndedHandler(std::function<void()> handler) {
  std::lock_guard lock(handlerLock_);
  onEnded_ = std::move(handler);
}

TWordLists TCheckoutState::WorkLists() const {
  std::lock_guard lock(m_);
  return lines_;
}

Money TCheckoutState::TotalMoney() const {
  std::lock_guard lock(m_);
  return total_;
}

Money TCheckoutState::TotalQuantity() const {
  std::lock_guard lock(m_);
  return quantity_;
}

// Sums afresh from lines_, so a change of the lines has to be followed by this before m_ is
// released.
void TCheckoutState::Recount() { SumWorkList(lines_, total_, quantity_); }

bool TCheckoutState::AddLines(const TWordLists& lines, bool unknownDish) {
  std::lock_guard lock(m_);
  if (bPaying_.load()) return false;
  // A false unknownDish leaves an earlier mark standing; ResetOrder or SetUnknownDish clears it.
  if (unknownDish) bUnknownDish_.store(true);
  for (const TWorkList& line : lines) AddWorkLine(lines_, line);
  Recount();
  return true;
}

bool TCheckoutState::ResetOrder() {
  std::lock_guard lock(m_);
  if (bPaying_.load()) return false;
  bUnknownDish_.store(false);
  lines_.clear();
  Recount();
  return true;
}

// Unlike ResetOrder, this leaves bUnknownDish_ as it was.
void TCheckoutState::ClearOrder() {
  std::lock_guard lock(m_);
  lines_.clear();
  Recount();
}

Money TCheckoutState::PayMoney() const {
  std::lock_guard lock(m_);
  return payMoney_;
}
void TCheckoutState::SetPayMoney(Money value) {
  std::lock_guard lock(m_);
  payMoney_ = value;
}
Money TCheckoutState::PaidMoney() const {
  std::lock_guard lock(m_);
  return paidMoney_;
}
void TCheckoutState::SetPaidMoney(Money value) {
  std::lock_guard lock(m_);
  paidMoney_ = value;
}
Money TCheckoutState::AlipayRate() const {
  std::lock_guard lock(m_);
  return alipayRate_;
}
Money TCheckoutState::WechatRate() const {
  std::lock_guard lock(m_);
  return wechatRate_;
}
void TCheckoutState::CheckRates() {
  std::lock_guard lock(m_);
  const auto fit = [](Money& rate) {
    // Both limits are valid rates: 0.01 and 10.00 stay, 0.00 and 10.01 become 1.00.
    if (rate < Money::FromCents(1) || rate > Money::FromYuan(10)) rate = Money::FromYuan(1);
  };
  fit(alipayRate_);
  fit(wechatRate_);
}
QString TCheckoutState::QrCode() const {
  std::lock_guard lock(m_);
  return qrCode_;
}
void TCheckoutState::SetQrCode(const QString& code) {
  std::lock_guard lock(m_);
  qrCode_ = code;
}
QString TCheckoutState::LocalTradeNo() const {
  std::lock_guard lock(m_);
  return localTradeNo_;
}
void TCheckoutState::SetLocalTradeNo(const QString& text) {
  std::lock_guard lock(m_);
  localTradeNo_ = text;
}
QString TCheckoutState::ServerTradeNo() const {
  std::lock_guard lock(m_);
  return serverTradeNo_;
}
void TCheckoutState::SetServerTradeNo(const QString& text) {
  std::lock_guard lock(m_);
  serverTradeNo_ = text;
}
QString TCheckoutState::RecogJson() const {
  std::lock_guard lock(m_);
  return recogJson_;
}
QString TCheckoutState::RecogJsonOrig() const {
  std::lock_guard lock(m_);
  return recogJsonOrig_;
}
void TCheckoutState::SetRecognition(const QString& text) {
  std::lock_guard lock(m_);
  recogJson_ = text;
  recogJsonOrig_ = text;
}
void TCheckoutState::SetRecogJson(const QString& text) {
  std::lock_guard lock(m_);
  recogJson_ = text;
}

/*
 * Keeps both terminals behind one mutex and hands them out as shared copies, so a caller's
 * terminal stays alive after SetTerminals drops it.
 */
#include "checkout/CheckoutPayment.h"

TCheckoutPayment& CheckoutPayment() {
  static TCheckoutPayment payment;
  return payment;
}

void TCheckoutPayment::SetTerminals(std::shared_ptr<TPayTerminal> dsPos,
                                    std::shared_ptr<TPayTerminal> tovkPos) {
  std::lock_guard lock(lock_);
  dsPos_ = std::move(dsPos);
  tovkPos_ = std::move(tovkPos);
}

std::shared_ptr<TPayTerminal> TCheckoutPayment::DSPos() const {
  std::lock_guard lock(lock_);
  return dsPos_;
}

std::shared_ptr<TPayTerminal> TCheckoutPayment::TovkPos() const {
  std::lock_guard lock(lock_);
  return tovkPos_;
}

int CardPayTypeCode(uint8_t kind) {
  switch (kind) {
    case 1: return 5;
    case 2: return 6;
    // Kind 3 lands here, like any value other than 1 and 2.
    default: return 4;
  }
}

/*
 * Gives callers the same service registry, built once on first use.
 */
#include "payment/common/PaymentServices.h"

namespace payment {

TPaymentServices& PaymentServices() {
  static TPaymentServices services;
  return services;
}

}  // namespace payment

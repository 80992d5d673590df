/*
 * One hook table, built on the first call, serves those who install hooks and those who call them.
 */
#include "checkout/CheckoutHooks.h"

TCheckoutHooks& CheckoutHooks() {
  static TCheckoutHooks hooks;
  return hooks;
}

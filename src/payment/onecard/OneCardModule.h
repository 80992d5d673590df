#pragma once
// The one-card link's module: its start makes the link state (the receive
// ring and the upload record list, with the socket in place of the link
// library), offers the link to the payment side and hands the link thread
// to every run-time context made while it runs (started 4th, stopped 3rd,
// when bUseYKT is set and iConnSystemFlow is 0). Its end stops the socket
// first, then frees the state.

#include "payment/onecard/OneCardLink.h"

#include <memory>

namespace onecard {

void InitOneCardModule();
void FinalizeOneCardModule();

// The module's link; none outside the module's life.
std::shared_ptr<TOneCardLink> OneCardLink();

// The link thread's row of a context's thread table.
TThreadSlot OneCardThreadSlot();

}  // namespace onecard

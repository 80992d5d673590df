#pragma once
// Asking for the card's PIN from a payment thread: the PIN pad runs on the
// GUI thread while the asking thread waits for it.

#include <QString>

#include <stop_token>

namespace payment {

struct TPinAnswer {
  bool PinCancelled = true;
  QString Pin;  // the PIN typed, when not cancelled
};

// Shows the PIN pad modally on the GUI thread and waits until it closes: OK
// gives the PIN (PinCancelled false), every other close PinCancelled. The
// caller's stop token ends the wait at once as cancelled and closes the pad,
// so a thread being stopped while the customer types is never stuck in it.
// While one pad is open another request is answered cancelled. Also
// callable on the GUI thread itself (the pad then runs in a nested event
// loop).
TPinAnswer AskPassword(std::stop_token stop = {});

}  // namespace payment

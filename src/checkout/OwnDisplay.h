#pragma once
// The customer-display commands the operator screen takes when it serves as
// its own display: each changes at most the order total it shows, or shows
// or closes the screen. The text's fields are separated by "|" and counted
// exactly; amounts are read with "." whatever the locale.

#include <QString>

struct TOwnDisplayAction {
  enum class Kind { None, Money, Show, Close };
  Kind kind = Kind::None;
  QString money;  // "%.2f" for Kind::Money
};

TOwnDisplayAction ReadOwnDisplayCommand(quintptr command, const QString& text);

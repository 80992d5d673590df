/*
 * Converts amounts, held in raw_ as ten-thousandths, to and from doubles and text, and scales them
 * by quantities. Two rounding rules are in use: FromDouble, Parse, RoundedToCents and MulQuantity
 * take ties to even, while Format2 takes them away from zero. So 1.245 becomes 1.24 through
 * RoundedToCents but is shown as 1.25 by Format2.
 */
#include "Public/Money.h"

#include <cfenv>
#include <cmath>

namespace {

// Quotient of a / b rounded to the nearest integer, halves to even.
int64_t DivRoundHalfEven(int64_t a, int64_t b) {
  int64_t q = a / b;
  int64_t r = a % b;
  if (r == 0) return q;
  const int64_t twice = 2 * (r < 0 ? -r : r);
  // The sign comes from the operands because q may be 0: -75 / 100 truncates to 0 and must become
  // -1. On a tie only an odd quotient moves: 12350 / 100 gives 124, and 12450 / 100 stays 124. b
  // must be positive.
  const int64_t sign = (a < 0) != (b < 0) ? -1 : 1;
  if (twice > b || (twice == b && (q % 2 != 0))) q += sign;
  return q;
}

int64_t DivRoundHalfAway(int64_t a, int64_t b) {
  int64_t q = a / b;
  const int64_t r = a % b;
  if (2 * (r < 0 ? -r : r) >= b) q += (a < 0) ? -1 : 1;
  return q;
}

int64_t RoundHalfEvenLd(long double v) {
  // nearbyint follows the current rounding mode, which is to-nearest-even
  // unless somebody changed it; make sure of it.
  const int saved = std::fegetround();
  if (saved != FE_TONEAREST) std::fesetround(FE_TONEAREST);
  const long double r = std::nearbyint(v);
  if (saved != FE_TONEAREST) std::fesetround(saved);
  return static_cast<int64_t>(r);
}

QString FormatFixed(int64_t value, int places) {
  // value is in units of 10^-places.
  int64_t scale = 1;
  for (int i = 0; i < places; ++i) scale *= 10;
  const bool negative = value < 0;
  // Negated in unsigned arithmetic, as -INT64_MIN does not fit int64_t. The sign is added at the
  // end, since -5 with two places has a whole part of 0 and must still read -0.05.
  const uint64_t mag = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  QString text = QString::number(mag / static_cast<uint64_t>(scale));
  if (places > 0) {
    text += u'.';
    text += QString::number(mag % static_cast<uint64_t>(scale)).rightJustified(places, u'0');
  }
  if (negative && mag != 0) text.prepend(u'-');
  return text;
}

}  // namespace

Money Money::FromDouble(double value) {
  return Money(RoundHalfEvenLd(static_cast<long double>(value) * kScale));
}

std::optional<Money> Money::Parse(QStringView text) {
  QStringView t = text.trimmed();
  bool negative = false;
  if (!t.isEmpty() && (t.front() == u'-' || t.front() == u'+')) {
    negative = t.front() == u'-';
    t = t.mid(1);
  }
  int64_t raw = 0;
  int fracDigits = 0;
  bool seenPoint = false;
  bool anyDigit = false;
  int firstDropped = -1;       // the fifth decimal place, when there is one
  bool droppedBeyond = false;  // any non-zero digit after it
  for (QChar c : t) {
    if (c == u'.') {
      if (seenPoint) return std::nullopt;
      seenPoint = true;
      continue;
    }
    if (c < u'0' || c > u'9') return std::nullopt;
    anyDigit = true;
    const int d = c.unicode() - u'0';
    if (!seenPoint || fracDigits < 4) {
      if (raw > INT64_MAX / 10 / kScale) return std::nullopt;
      raw = raw * 10 + d;
      if (seenPoint) ++fracDigits;
    } else if (firstDropped < 0) {
      firstDropped = d;
    } else if (d != 0) {
      droppedBeyond = true;
    }
  }
  if (!anyDigit) return std::nullopt;
  // Pads to four places: 12.5 arrives here as 125 with one fraction digit and becomes 125000.
  for (; fracDigits < 4; ++fracDigits) raw *= 10;
  // 1.23455 has raw 12345, which is odd, and goes up to 12346; 1.23445 keeps 12344, but 1.234451
  // goes up because a digit follows the 5.
  if (firstDropped > 5 || (firstDropped == 5 && (droppedBeyond || raw % 2 != 0))) ++raw;
  return Money(negative ? -raw : raw);
}

Money Money::RoundedToCents() const { return Money(DivRoundHalfEven(raw_, 100) * 100); }

QString Money::Format2() const { return FormatFixed(DivRoundHalfAway(raw_, 100), 2); }

QString Money::FormatShort() const {
  QString text = FormatFixed(raw_, 4);
  while (text.endsWith(u'0')) text.chop(1);
  // The point stops the loop above, so zeros of the whole part survive: 100.0000 is cut to 100.
  // and then to 100.
  if (text.endsWith(u'.')) text.chop(1);
  if (text == u"-0") text = QStringLiteral("0");
  return text;
}

Money Money::MulQuantity(double quantity) const {
  // Rounded to the fourth decimal, not to cents.
  return Money(RoundHalfEvenLd(static_cast<long double>(raw_) * quantity));
}

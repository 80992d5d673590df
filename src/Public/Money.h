#pragma once
// Money is a fixed-point decimal with four places (ten-thousandths of a
// yuan), as the trade records, the queue files and the devices expect. No
// operation goes through binary floating point except the conversions that
// say so.

#include <QString>
#include <QStringView>

#include <compare>
#include <cstdint>
#include <optional>

class Money {
 public:
  static constexpr int64_t kScale = 10000;

  constexpr Money() = default;
  static constexpr Money FromRaw(int64_t tenThousandths) { return Money(tenThousandths); }
  static constexpr Money FromCents(int64_t cents) { return Money(cents * 100); }
  static constexpr Money FromYuan(int64_t yuan) { return Money(yuan * kScale); }
  // Nearest ten-thousandth, halves to even (how a float becomes money).
  static Money FromDouble(double value);
  // Decimal text such as "12.34", "-0.5" or "7"; places beyond the fourth are
  // rounded half to even. Nothing for text that is not a plain decimal.
  static std::optional<Money> Parse(QStringView text);

  constexpr int64_t Raw() const { return raw_; }
  double ToDouble() const { return static_cast<double>(raw_) / kScale; }

  // Whole cents, halves to the even cent: the rounding of order totals and
  // of discount shares.
  Money RoundedToCents() const;
  int64_t ToCents() const { return RoundedToCents().raw_ / 100; }

  // "%.2f" of the value, made from the fixed-point digits with halves away
  // from zero, as the texts towards SQL, screens and services show it.
  QString Format2() const;
  // All four places without trailing zeros ("12.5", "3.335", "0").
  QString FormatShort() const;

  // Price times quantity to the nearest ten-thousandth, halves to even.
  Money MulQuantity(double quantity) const;

  constexpr Money operator-() const { return Money(-raw_); }
  constexpr Money operator+(Money o) const { return Money(raw_ + o.raw_); }
  constexpr Money operator-(Money o) const { return Money(raw_ - o.raw_); }
  constexpr Money& operator+=(Money o) { raw_ += o.raw_; return *this; }
  constexpr Money& operator-=(Money o) { raw_ -= o.raw_; return *this; }
  constexpr Money operator*(int64_t n) const { return Money(raw_ * n); }
  constexpr auto operator<=>(const Money&) const = default;

 private:
  constexpr explicit Money(int64_t raw) : raw_(raw) {}
  int64_t raw_ = 0;
};

#pragma once
// The card record the reader library fills, as the program reads it. The
// library is outside code: its texts are read only up to their NUL inside
// their buffer, and figures no card can hold make the record unreadable
// rather than reach a charge.

#include "payment/vendor/CardReader.h"

#include <QString>

#include <cstddef>
#include <cstdint>

namespace payment {

// Card states the program knows.
constexpr int32_t kCardStateInUse = 0;
constexpr int32_t kCardStateLost = 51;

struct TCardRecord {
  QString CardNo;
  QString Name;
  int32_t Balance = 0;  // fen
  int32_t Times = 0;
  int32_t DayTotal = 0;  // fen
  int32_t DayCount = 0;
  int32_t LastMonth = 0;  // 0: never paid
  int32_t LastDay = 0;
  int32_t State = kCardStateInUse;
};

// The text of a fixed buffer: its bytes up to the first NUL (all of them
// when there is none), decoded as code page 936.
QString BufferText(const char* buffer, size_t size);

// Reads the library's record. False, with the reason in `why`, when a figure
// is implausible: a negative balance, counter or day total, a month or day
// outside the calendar, or a card state the program does not know.
bool DecodeCardRecord(const TCustomerCard& raw, TCardRecord& out, QString& why);

}  // namespace payment

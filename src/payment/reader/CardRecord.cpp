/*
 * Turns the reader library's raw card record into program values. DecodeCardRecord checks the
 * figures and the card state before it fills anything, so a refused record leaves `out` as it was.
 */
#include "payment/reader/CardRecord.h"

#include "platform/Gbk.h"

#include <cstring>

namespace payment {

QString BufferText(const char* buffer, size_t size) {
  // In an 8-byte buffer holding "A12" and a NUL, the NUL is found at offset 3 and three bytes are
  // decoded.
  const void* end = std::memchr(buffer, '\0', size);
  const size_t length = end ? static_cast<size_t>(static_cast<const char*>(end) - buffer) : size;
  return platform::GbkDecode(QByteArrayView(buffer, static_cast<qsizetype>(length)));
}

bool DecodeCardRecord(const TCustomerCard& raw, TCardRecord& out, QString& why) {
  struct Check {
    const char* field;
    int32_t value;
    int32_t low;
    int32_t high;
  };
  // Both limits are inclusive: month 12 passes and 13 fails. Where the upper limit is INT32_MAX,
  // only a negative value can fail.
  const Check checks[] = {
      {"balance", raw.Balance, 0, INT32_MAX},     {"use counter", raw.Times, 0, INT32_MAX},
      {"day total", raw.DayTotal, 0, INT32_MAX},  {"day count", raw.DayCount, 0, INT32_MAX},
      {"month", raw.LastMonth, 0, 12},            {"day", raw.LastDay, 0, 31},
  };
  for (const Check& c : checks) {
    if (c.value < c.low || c.value > c.high) {
      why = QStringLiteral("the card's %1 is %2").arg(QLatin1String(c.field)).arg(c.value);
      return false;
    }
  }
  if (raw.State != kCardStateInUse && raw.State != kCardStateLost) {
    why = QStringLiteral("the card state %1 is unknown").arg(raw.State);
    return false;
  }
  out.CardNo = BufferText(raw.CardNo, sizeof raw.CardNo);
  out.Name = BufferText(raw.Name, sizeof raw.Name);
  out.Balance = raw.Balance;
  out.Times = raw.Times;
  out.DayTotal = raw.DayTotal;
  out.DayCount = raw.DayCount;
  out.LastMonth = raw.LastMonth;
  out.LastDay = raw.LastDay;
  out.State = raw.State;
  why.clear();
  return true;
}

}  // namespace payment

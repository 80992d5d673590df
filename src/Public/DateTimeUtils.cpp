/*
 * Converts the day-count doubles to and from calendar parts, QDateTime, text and Unix
 * milliseconds. The arithmetic sits in DecodeDateTime and EncodeDateTime, and the other
 * conversions go through them, so the sign rule for days before 1899-12-30 must stay the same in
 * both. A double out of range decodes to the default parts, 1899-12-30 00:00, while parts that
 * name no real moment encode to no value.
 */
#include "Public/DateTimeUtils.h"

#include <QDate>
#include <QTime>

#include <cmath>
#include <cstdio>

namespace {

constexpr int64_t kMsPerDay = 86400000;
// QDate's Julian day of 1899-12-30.
const qint64 kEpochJulian = QDate(1899, 12, 30).toJulianDay();

// Both limits are exclusive. Day -693593 is 0001-01-01, and because the fraction counts away from
// zero, -693593.75 still falls on that day, at 18:00.
bool InRange(TDateTime value) {
  // Years 1 to 9999, as the records can hold them.
  return std::isfinite(value) && value > -693594.0 && value < 2958466.0;
}

}  // namespace

TDateParts DecodeDateTime(TDateTime value) {
  TDateParts p;
  if (!InRange(value)) return p;
  // Rounded to the millisecond as a whole, so 23:59:59.9996 becomes the next
  // day rather than a time of 24:00:00.000.
  const int64_t total = std::llround(value * static_cast<double>(kMsPerDay));
  // Division truncates toward zero and the remainder takes the same sign: -1.25 is -108000000 ms,
  // which splits into day -1 and -21600000 ms.
  int64_t days = total / kMsPerDay;
  int64_t ms = total % kMsPerDay;
  if (ms < 0) {
    // Before 1899-12-30 the fraction counts forward from the day's start,
    // so -1.25 is 1899-12-29 06:00.
    ms = -ms;
  }
  const QDate date = QDate::fromJulianDay(kEpochJulian + days);
  p.year = date.year();
  p.month = date.month();
  p.day = date.day();
  p.hour = static_cast<int>(ms / 3600000);
  p.minute = static_cast<int>(ms / 60000 % 60);
  p.second = static_cast<int>(ms / 1000 % 60);
  p.msec = static_cast<int>(ms % 1000);
  return p;
}

std::optional<TDateTime> EncodeDateTime(const TDateParts& p) {
  const QDate date(p.year, p.month, p.day);
  if (!date.isValid() || p.hour < 0 || p.hour > 23 || p.minute < 0 || p.minute > 59 ||
      p.second < 0 || p.second > 59 || p.msec < 0 || p.msec > 999) {
    return std::nullopt;
  }
  const double days = static_cast<double>(date.toJulianDay() - kEpochJulian);
  const double frac =
      static_cast<double>(((p.hour * 60 + p.minute) * 60 + p.second) * 1000 + p.msec) / kMsPerDay;
  // Before the epoch the fraction is subtracted, matching DecodeDateTime: 1899-12-29 06:00 is -1 -
  // 0.25 = -1.25. Adding it would give -0.75, which decodes as 18:00 on 1899-12-30.
  return days >= 0 ? days + frac : days - frac;
}

// An invalid moment has no valid date to encode and so becomes 0.
TDateTime DateTimeFromQDateTime(const QDateTime& moment) {
  const QDateTime local = moment.toLocalTime();
  const QDate d = local.date();
  const QTime t = local.time();
  return EncodeDateTime({d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second(), t.msec()})
      .value_or(0.0);
}

QDateTime DateTimeToQDateTime(TDateTime value) {
  const TDateParts p = DecodeDateTime(value);
  return QDateTime(QDate(p.year, p.month, p.day), QTime(p.hour, p.minute, p.second, p.msec));
}

TDateTime NowDateTime() { return DateTimeFromQDateTime(QDateTime::currentDateTime()); }

QString FormatDateTimeMs(TDateTime value) {
  const TDateParts p = DecodeDateTime(InRange(value) ? value : NowDateTime());
  return QString::asprintf("%04d-%02d-%02d %02d:%02d:%02d.%03d", p.year, p.month, p.day, p.hour,
                           p.minute, p.second, p.msec);
}

std::optional<TDateTime> ParseDateTimeMs(QStringView text) {
  const QString t = text.trimmed().toString();
  TDateParts p;
  char tail = 0;
  const QByteArray a = t.toLatin1();
  // A character after the milliseconds fills tail and makes the count 8, which matches neither
  // accepted form.
  const int n = std::sscanf(a.constData(), "%4d-%2d-%2d %2d:%2d:%2d.%3d%c", &p.year, &p.month,
                            &p.day, &p.hour, &p.minute, &p.second, &p.msec, &tail);
  if (n == 7) {
    // The milliseconds are "zzz": fewer digits mean a fraction of a second.
    const qsizetype dot = t.lastIndexOf(u'.');
    const qsizetype digits = t.size() - dot - 1;
    // ".5" is read as 5 and becomes 500 ms; ".05" is also read as 5 but has two digits and becomes
    // 50 ms.
    if (digits == 1) p.msec *= 100;
    if (digits == 2) p.msec *= 10;
    return EncodeDateTime(p);
  }
  if (n == 6 && !t.contains(u'.')) {
    p.msec = 0;
    return EncodeDateTime(p);
  }
  return std::nullopt;
}

int64_t DateTimeToUnixMs(TDateTime value) {
  const TDateParts p = DecodeDateTime(value);
  const QDateTime asUtc(QDate(p.year, p.month, p.day), QTime(p.hour, p.minute, p.second),
                        Qt::UTC);
  // 1970-01-01 08:00:00.250 on the wall clock gives (28800 - 28800) * 1000 + 250 = 250.
  return (asUtc.toSecsSinceEpoch() - 28800) * 1000 + p.msec;
}

#pragma once
// Moments are kept as the day count of the counter's records: days since
// 1899-12-30 as a double, the fraction being the time of day (local time).

#include <QDateTime>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>

using TDateTime = double;

// The parts of a moment, as the wall clock shows it.
struct TDateParts {
  int year = 1899, month = 12, day = 30;
  int hour = 0, minute = 0, second = 0, msec = 0;
};

TDateParts DecodeDateTime(TDateTime value);
// Nothing for a date or time that does not exist.
std::optional<TDateTime> EncodeDateTime(const TDateParts& parts);

TDateTime DateTimeFromQDateTime(const QDateTime& moment);
QDateTime DateTimeToQDateTime(TDateTime value);
TDateTime NowDateTime();

// "YYYY-MM-DD hh:nn:ss.zzz"; for a value out of range, the current moment in
// the same form.
QString FormatDateTimeMs(TDateTime value);
// The inverse; also takes the form without milliseconds.
std::optional<TDateTime> ParseDateTimeMs(QStringView text);

// The engine's form: the local wall clock counted as UTC seconds since 1970,
// less the 8 hours of China Standard Time, in milliseconds.
int64_t DateTimeToUnixMs(TDateTime value);

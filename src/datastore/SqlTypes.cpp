/*
 * Turns statement parameters into text and reads result cells back into program types, whatever
 * form the driver chose for them. The typed accessors of a result set fetch a cell by
 * bounds-checked position and pass it to the free reader functions, so a null, missing or
 * unreadable cell becomes an empty or default value and not an error. A result must get its
 * columns before its rows, because the column count fixes the width of each row in the one flat
 * cell vector.
 */
#include "datastore/SqlTypes.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <cstdlib>

TSqlValue TSqlValue::Count3(Money value) {
  TSqlValue v;
  v.kind_ = Kind::Decimal3;
  v.money_ = value;
  return v;
}

TSqlValue TSqlValue::Moment(TDateTime value) {
  TSqlValue v;
  v.kind_ = Kind::DateTime;
  v.moment_ = value;
  return v;
}

QString TSqlValue::ToText() const {
  switch (kind_) {
    case Kind::Null:
      return {};
    case Kind::Int:
      return QString::number(int_);
    case Kind::Text:
      return text_;
    case Kind::Money2:
      return money_.Format2();
    case Kind::Decimal3:
      return FormatDecimal3(money_);
    case Kind::DateTime:
      return FormatDateTimeMs(moment_);
  }
  return {};
}

// The raw value counts ten-thousandths, so adding 5 and dividing by 10 rounds to thousandths: raw
// 12345 gives 1235 and the text "1.235". A small negative such as raw -4 rounds to 0 and is shown
// as "0.000", without a minus sign.
QString FormatDecimal3(Money value) {
  const int64_t raw = value.Raw();
  const bool negative = raw < 0;
  // Negating in unsigned arithmetic stays defined for the lowest int64_t, where -raw would
  // overflow.
  const uint64_t mag = negative ? 0 - static_cast<uint64_t>(raw) : static_cast<uint64_t>(raw);
  const uint64_t thousandths = (mag + 5) / 10;
  QString text =
      QString::asprintf("%llu.%03llu", static_cast<unsigned long long>(thousandths / 1000),
                        static_cast<unsigned long long>(thousandths % 1000));
  if (negative && thousandths != 0) text.prepend(u'-');
  return text;
}

QString VariantText(const QVariant& v) {
  if (!v.isValid() || v.isNull()) return {};
  return v.toString();
}

int64_t VariantInt(const QVariant& v, int64_t otherwise) {
  if (!v.isValid() || v.isNull()) return otherwise;
  bool ok = false;
  switch (v.typeId()) {
    case QMetaType::Bool:
      return v.toBool() ? 1 : 0;
    case QMetaType::Double:
    case QMetaType::Float: {
      const double d = v.toDouble();
      // The cast cuts toward zero, so half is added away from zero first: 2.5 gives 3 and -2.5
      // gives -3.
      return static_cast<int64_t>(d < 0 ? d - 0.5 : d + 0.5);
    }
    case QMetaType::QString:
    case QMetaType::QByteArray: {
      // Whole numbers are tried first. Decimal text goes through Money and loses its fraction, so
      // "3.9" reads as 3, while a floating-point cell of 3.9 reads as 4.
      const QString t = v.toString().trimmed();
      const qlonglong n = t.toLongLong(&ok);
      if (ok) return n;
      // Decimal text from a numeric column, such as "3.000".
      if (auto m = Money::Parse(t)) return m->Raw() / Money::kScale;
      return otherwise;
    }
    default: {
      const qlonglong n = v.toLongLong(&ok);
      return ok ? n : otherwise;
    }
  }
}

Money VariantMoney(const QVariant& v) {
  if (!v.isValid() || v.isNull()) return {};
  switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
      return Money::FromDouble(v.toDouble());
    case QMetaType::QString:
    case QMetaType::QByteArray:
      return Money::Parse(v.toString().trimmed()).value_or(Money());
    // Integer cells count whole yuan, so 12 means 12.00.
    default: {
      bool ok = false;
      const qlonglong n = v.toLongLong(&ok);
      return ok ? Money::FromYuan(n) : Money();
    }
  }
}

namespace {

// "YYYY-MM-DD hh:nn:ss[.zzz]" (or with 'T'), the form SQLite cells take;
// read without the general parser, since a re-sync reads thousands.
std::optional<TDateTime> FastMoment(QStringView t) {
  // Reads exactly n digits from position `at` and leaves `out` alone on failure. It does no bounds
  // check of its own; the length test below must come first.
  auto digits = [&](qsizetype at, qsizetype n, int& out) {
    int v = 0;
    for (qsizetype i = at; i < at + n; ++i) {
      const char16_t c = t[i].unicode();
      if (c < u'0' || c > u'9') return false;
      v = v * 10 + (c - u'0');
    }
    out = v;
    return true;
  };
  // 19 characters end at the seconds and 23 include the milliseconds. Other lengths go back to the
  // slower parsers in VariantDateTime.
  if (t.size() != 19 && t.size() != 23) return std::nullopt;
  if (t[4] != u'-' || t[7] != u'-' || (t[10] != u' ' && t[10] != u'T') || t[13] != u':' ||
      t[16] != u':') {
    return std::nullopt;
  }
  TDateParts p;
  if (!digits(0, 4, p.year) || !digits(5, 2, p.month) || !digits(8, 2, p.day) ||
      !digits(11, 2, p.hour) || !digits(14, 2, p.minute) || !digits(17, 2, p.second)) {
    return std::nullopt;
  }
  if (t.size() == 23 && (t[19] != u'.' || !digits(20, 3, p.msec))) return std::nullopt;
  return EncodeDateTime(p);
}

}  // namespace

std::optional<TDateTime> VariantDateTime(const QVariant& v) {
  if (!v.isValid() || v.isNull()) return std::nullopt;
  switch (v.typeId()) {
    case QMetaType::QDateTime: {
      const QDateTime dt = v.toDateTime();
      if (!dt.isValid()) return std::nullopt;
      return DateTimeFromQDateTime(dt);
    }
    case QMetaType::QDate:
      return EncodeDateTime({v.toDate().year(), v.toDate().month(), v.toDate().day()});
    case QMetaType::QTime: {
      const QTime t = v.toTime();
      return EncodeDateTime({1899, 12, 30, t.hour(), t.minute(), t.second(), t.msec()});
    }
    // A number is taken as a TDateTime already and passes through unchanged.
    case QMetaType::Double:
      return v.toDouble();
    default:
      break;
  }
  QString text = v.toString().trimmed();
  if (text.isEmpty()) return std::nullopt;
  if (auto fast = FastMoment(text)) return fast;
  // Only text that FastMoment refused gets here, such as "2000-01-01T08:30" with its 16
  // characters; the blank gives the general parser one separator to deal with.
  if (text.size() > 10 && text[10] == u'T') text[10] = u' ';
  if (auto parsed = ParseDateTimeMs(text)) return parsed;
  // A time of day alone belongs to day 0.
  const QTime t = QTime::fromString(text, text.contains(u'.') ? u"hh:mm:ss.zzz" : u"hh:mm:ss");
  if (t.isValid())
    return EncodeDateTime({1899, 12, 30, t.hour(), t.minute(), t.second(), t.msec()});
  return std::nullopt;
}

void TResultSet::Clear() {
  columns_.clear();
  index_.clear();
  cells_.clear();
  rows_ = 0;
}

// The -1 for an unknown name can go straight into Value, which answers with an invalid cell.
int TResultSet::ColumnIndex(QStringView name) const {
  return index_.value(name.toString().toLower(), -1);
}

// The static invalid cell lets a reference be returned for positions outside the result. Cells lie
// row after row: with 5 columns, row 2, column 1 is cell 11.
const QVariant& TResultSet::Value(int row, int column) const {
  static const QVariant invalid;
  const int cols = ColumnCount();
  if (row < 0 || row >= rows_ || column < 0 || column >= cols) return invalid;
  return cells_[static_cast<size_t>(row) * static_cast<size_t>(cols) + static_cast<size_t>(column)];
}

bool TResultSet::IsNull(int row, int column) const {
  const QVariant& v = Value(row, column);
  return !v.isValid() || v.isNull();
}

// Old rows are dropped, as they were laid out for the old width. When two names differ only in
// case, the first keeps the name lookup and the later one is reachable by position only.
void TResultSet::SetColumns(QStringList columns) {
  Clear();
  columns_ = std::move(columns);
  for (int i = 0; i < columns_.size(); ++i) {
    const QString key = columns_[i].toLower();
    if (!index_.contains(key)) index_.insert(key, i);
  }
}

// Short rows are filled up with invalid cells and surplus cells are cut off, which keeps the
// position arithmetic in Value right for the rows that follow.
void TResultSet::AppendRow(std::vector<QVariant> cells) {
  cells.resize(columns_.size());
  for (QVariant& c : cells) cells_.push_back(std::move(c));
  ++rows_;
}

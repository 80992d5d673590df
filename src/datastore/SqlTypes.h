#pragma once
// Values going into SQL statements and rows coming out of them, independent
// of the backend: the dialect decides how a value is bound, the readers here
// accept every form a backend hands back (text, number, QDateTime).

#include "Public/DateTimeUtils.h"
#include "Public/Money.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QVariant>

#include <cstdint>
#include <optional>
#include <vector>

// One statement parameter. Money goes in rounded to two places, counts to
// three, moments to the millisecond.
class TSqlValue {
 public:
  enum class Kind { Null, Int, Text, Money2, Decimal3, DateTime };

  TSqlValue() = default;
  TSqlValue(int value) : kind_(Kind::Int), int_(value) {}
  TSqlValue(int64_t value) : kind_(Kind::Int), int_(value) {}
  TSqlValue(const QString& value) : kind_(Kind::Text), text_(value) {}
  TSqlValue(const char16_t* value) : kind_(Kind::Text), text_(QString::fromUtf16(value)) {}
  TSqlValue(Money value) : kind_(Kind::Money2), money_(value) {}

  static TSqlValue Null() { return {}; }
  static TSqlValue Count3(Money value);
  static TSqlValue Moment(TDateTime value);

  Kind kind() const { return kind_; }
  int64_t Int() const { return int_; }
  const QString& Text() const { return text_; }
  Money MoneyValue() const { return money_; }
  TDateTime Moment() const { return moment_; }
  // The value as the text a procedure or a log would show ("12.30", "0.500").
  QString ToText() const;

 private:
  Kind kind_ = Kind::Null;
  int64_t int_ = 0;
  QString text_;
  Money money_;
  TDateTime moment_ = 0;
};

using TSqlParams = std::vector<TSqlValue>;

// "%.3f" of a money value from its fixed-point digits, halves away from zero.
QString FormatDecimal3(Money value);

// Readers of one cell, forgiving about the form the backend chose.
QString VariantText(const QVariant& v);
int64_t VariantInt(const QVariant& v, int64_t otherwise = 0);
Money VariantMoney(const QVariant& v);
// Nothing for a null or unreadable cell. Takes QDateTime, QDate, QTime,
// "YYYY-MM-DD hh:nn:ss[.zzz]" (also with 'T') and "hh:nn:ss[.zzz]".
std::optional<TDateTime> VariantDateTime(const QVariant& v);

// The whole result of one query: column names and rows of cells. Column
// names are looked up ignoring case, as SQL Server treats them.
class TResultSet {
 public:
  void Clear();
  int RowCount() const { return rows_; }
  int ColumnCount() const { return static_cast<int>(columns_.size()); }
  const QStringList& Columns() const { return columns_; }
  // -1 when the result has no such column.
  int ColumnIndex(QStringView name) const;
  bool HasColumn(QStringView name) const { return ColumnIndex(name) >= 0; }

  // An invalid QVariant for a missing column or row.
  const QVariant& Value(int row, int column) const;
  const QVariant& Value(int row, QStringView name) const { return Value(row, ColumnIndex(name)); }
  bool IsNull(int row, int column) const;

  QString Text(int row, int column) const { return VariantText(Value(row, column)); }
  int64_t Int(int row, int column) const { return VariantInt(Value(row, column)); }
  Money MoneyAt(int row, int column) const { return VariantMoney(Value(row, column)); }
  std::optional<TDateTime> DateTime(int row, int column) const {
    return VariantDateTime(Value(row, column));
  }

  // Filling, for the pool.
  void SetColumns(QStringList columns);
  void AppendRow(std::vector<QVariant> cells);

 private:
  QStringList columns_;
  QHash<QString, int> index_;
  std::vector<QVariant> cells_;
  int rows_ = 0;
};

#pragma once
// The rules of the business summary: the days of each period, the figures
// per meal period from the database procedure SEARCHCONSUMS, and the table
// the grids show with their total row.

#include "Public/Money.h"

#include <QAbstractTableModel>
#include <QDate>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class TADOConnectionPool;
class TResultSet;

// 1 today, 2 yesterday, 3 the day before yesterday, 4 the last week, 5 the
// last month.
enum TSumPeriod { kSumNone = 0, kSumToday = 1, kSumYesterday, kSumDayBefore, kSumWeek, kSumMonth };

// The first and last day of a period as SEARCHCONSUMS takes them
// ("yyyy.MM.dd"); none for a number outside 1 to 5.
struct TSumRange {
  QString start;
  QString end;
  bool operator==(const TSumRange&) const = default;
};
std::optional<TSumRange> SumPeriodRange(int period, const QDate& today);

// One meal period's figures.
struct TSumRow {
  QString mealName;
  int64_t consTimes = 0;
  Money consMoneys;
  Money smallSums;
  Money consSums;
  bool operator==(const TSumRow&) const = default;
};

// The rows as the procedure returns them, in its order.
std::vector<TSumRow> SumRowsFrom(const TResultSet& rows);
// The total row: "合计" and the sums, added as money.
TSumRow SumTotal(const std::vector<TSumRow>& rows);

// Runs SEARCHCONSUMS for the days and the terminal ("" for all) through a
// lease of the pool, the values bound. False with the database's error when
// there is no connection or the procedure fails.
bool SearchConsums(TADOConnectionPool& pool, const TSumRange& range, const QString& posId,
                   std::vector<TSumRow>& rows, QString& error);

// The current period of the screen. Without a database it starts at 0,
// where nothing is queried, until a tab is clicked.
class TSumPeriods {
 public:
  explicit TSumPeriods(bool database) : period_(database ? kSumToday : kSumNone) {}
  int Period() const { return period_; }
  // A click on the tab `tag`, or 0 for a call without a tab (the refresh):
  // true when the period changed and the tabs must be coloured again.
  bool Choose(int tag);

 private:
  int period_;
};

// A grid's table: one row per meal period and the total row last.
class TSumModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  static constexpr int kColumns = 5;

  using QAbstractTableModel::QAbstractTableModel;
  void SetRows(std::vector<TSumRow> rows);
  const std::vector<TSumRow>& Rows() const { return rows_; }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  // Whether the row is the total row.
  bool IsTotal(int row) const { return row == static_cast<int>(rows_.size()); }

 private:
  std::vector<TSumRow> rows_;
  TSumRow total_ = SumTotal({});
};

// The text of one cell: the name, the count, money by "#0.00".
QString SumCellText(const TSumRow& row, int column);

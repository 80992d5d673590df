/*
 * Turns a chosen period into days, fetches the figures per meal for them and presents these as a
 * table with a total. SumPeriodRange makes the day strings that SearchConsums binds to the
 * procedure; the result set becomes rows in SumRowsFrom, and TSumModel::SetRows takes such rows
 * and works out the total. The model keeps the total apart from the rows and only presents it as
 * the last one. TSumPeriods remembers the period in force between clicks.
 */
#include "backoffice/Summary.h"

#include "datastore/SQLConnPool.h"

#include <QColor>
#include <QFont>

namespace {

const QString kDayFormat = QStringLiteral("yyyy.MM.dd");

}  // namespace

// Both ends are counted from today and belong to the range, so the week (7 back to 0) covers eight
// calendar days and the month (30 back to 0) covers 31.
std::optional<TSumRange> SumPeriodRange(int period, const QDate& today) {
  const auto range = [&](int startBack, int endBack) {
    return TSumRange{today.addDays(-startBack).toString(kDayFormat),
                     today.addDays(-endBack).toString(kDayFormat)};
  };
  switch (period) {
    case kSumToday:
      return range(0, 0);
    case kSumYesterday:
      return range(1, 1);
    case kSumDayBefore:
      return range(2, 2);
    case kSumWeek:
      return range(7, 0);
    case kSumMonth:
      return range(30, 0);
    default:
      return std::nullopt;
  }
}

std::vector<TSumRow> SumRowsFrom(const TResultSet& set) {
  // Columns are found by name, so their order in the result does not matter.
  const int name = set.ColumnIndex(u"MealName");
  const int times = set.ColumnIndex(u"ConsTimes");
  const int moneys = set.ColumnIndex(u"ConsMoneys");
  const int small = set.ColumnIndex(u"SmallSums");
  const int sums = set.ColumnIndex(u"ConsSums");
  std::vector<TSumRow> rows;
  rows.reserve(static_cast<size_t>(set.RowCount()));
  for (int r = 0; r < set.RowCount(); ++r) {
    rows.push_back({set.Text(r, name), set.Int(r, times), set.MoneyAt(r, moneys),
                    set.MoneyAt(r, small), set.MoneyAt(r, sums)});
  }
  return rows;
}

TSumRow SumTotal(const std::vector<TSumRow>& rows) {
  TSumRow total;
  total.mealName = QStringLiteral("合计");
  for (const TSumRow& r : rows) {
    total.consTimes += r.consTimes;
    total.consMoneys += r.consMoneys;
    total.smallSums += r.smallSums;
    total.consSums += r.consSums;
  }
  return total;
}

// The rows are emptied first, so a failure never leaves an earlier result behind. The error text
// is written only on failure.
bool SearchConsums(TADOConnectionPool& pool, const TSumRange& range, const QString& posId,
                   std::vector<TSumRow>& rows, QString& error) {
  rows.clear();
  TPoolLease conn = pool.GetConnection();
  if (!conn) {
    error = QStringLiteral("无法连接数据库");
    return false;
  }
  TResultSet set;
  QString output;
  if (!conn->SQLExecProc(QStringLiteral("SEARCHCONSUMS"),
                         {TSqlValue(range.start), TSqlValue(range.end), TSqlValue(posId)}, output,
                         false, &set)) {
    // Read while the lease still holds the connection that failed.
    error = conn->LastError();
    return false;
  }
  rows = SumRowsFrom(set);
  return true;
}

// Tag 0 fails the lower bound and the current tag fails the last test, so both leave the period as
// it was.
bool TSumPeriods::Choose(int tag) {
  if (tag < kSumToday || tag > kSumMonth || tag == period_) return false;
  period_ = tag;
  return true;
}

void TSumModel::SetRows(std::vector<TSumRow> rows) {
  // Rows and total change inside one reset, so a view cannot pair new rows with the old total.
  beginResetModel();
  rows_ = std::move(rows);
  total_ = SumTotal(rows_);
  endResetModel();
}

int TSumModel::rowCount(const QModelIndex& parent) const {
  // Three meals give four rows, and an empty table still shows its total. Cells have no children,
  // hence 0 for a valid parent.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size()) + 1;
}

int TSumModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumns;
}

QVariant TSumModel::data(const QModelIndex& index, int role) const {
  // The row equal to the size is let through because it is the total: with three rows, 3 is the
  // total and 4 is refused.
  if (!index.isValid() || index.row() > static_cast<int>(rows_.size())) return {};
  const TSumRow& row = IsTotal(index.row()) ? total_ : rows_[static_cast<size_t>(index.row())];
  switch (role) {
    case Qt::DisplayRole:
      return SumCellText(row, index.column());
    case Qt::TextAlignmentRole:
      return index.column() == 0 ? int(Qt::AlignLeft | Qt::AlignVCenter)
                                 : int(Qt::AlignRight | Qt::AlignVCenter);
    case Qt::FontRole:
      if (IsTotal(index.row())) {
        QFont font;
        font.setBold(true);
        return font;
      }
      return {};
    case Qt::BackgroundRole:
      return IsTotal(index.row()) ? QVariant(QColor(0xee, 0xf3, 0xfa)) : QVariant();
    default:
      return {};
  }
}

// The column numbers here fix the order of the grid's columns and must stay in step with kColumns.
QString SumCellText(const TSumRow& row, int column) {
  switch (column) {
    case 0:
      return row.mealName;
    case 1:
      return QString::number(row.consTimes);
    case 2:
      return row.consMoneys.Format2();
    case 3:
      return row.smallSums.Format2();
    case 4:
      return row.consSums.Format2();
    default:
      return {};
  }
}

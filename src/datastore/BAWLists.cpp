/*
 * Keeps the card lists in memory beside their table and writes single cards through to both.
 * LoadFromDB and SetItems replace the whole list, whereas Add and Delete go to the database first
 * and touch memory only after it succeeded. FLock guards the list and stays held during the
 * queries of these methods, so readers wait for a slow database. LoadFromDB calls SetItems under
 * that lock, which therefore has to allow the same thread to take it again.
 */
#include "datastore/BAWLists.h"

#include "Public/LogUtils.h"

#include <algorithm>

namespace {

const QString kColumns = QStringLiteral("[fCode], [fKey], [fCardNo], [fSign], [fClass], [fUpload]");

// Column positions are looked up once by name, so the order of the columns in the select does not
// matter.
std::vector<TBAWListItem> ReadCards(const TResultSet& rows) {
  const int cCode = rows.ColumnIndex(u"fCode"), cKey = rows.ColumnIndex(u"fKey"),
            cCard = rows.ColumnIndex(u"fCardNo"), cSign = rows.ColumnIndex(u"fSign"),
            cClass = rows.ColumnIndex(u"fClass"), cUp = rows.ColumnIndex(u"fUpload");
  std::vector<TBAWListItem> items;
  items.reserve(static_cast<size_t>(rows.RowCount()));
  for (int r = 0; r < rows.RowCount(); ++r) {
    TBAWListItem c;
    c.Code = static_cast<int>(rows.Int(r, cCode));
    c.Key = rows.Text(r, cKey);
    c.CardNo = rows.Text(r, cCard);
    c.Sign = static_cast<uint8_t>(rows.Int(r, cSign));
    c.bClass = static_cast<uint8_t>(rows.Int(r, cClass));
    c.Upload = static_cast<uint8_t>(rows.Int(r, cUp));
    items.push_back(std::move(c));
  }
  return items;
}

}  // namespace

// The loaded flag falls together with the list, so that an emptied list is not taken for one that
// has no cards in it.
void TBAWLists::Clear() {
  std::lock_guard guard(FLock);
  FItems.clear();
  FLoaded.store(false);
}

int TBAWLists::Count() const {
  std::lock_guard guard(FLock);
  return static_cast<int>(FItems.size());
}

std::vector<TBAWListItem> TBAWLists::Items() const {
  std::lock_guard guard(FLock);
  return FItems;
}

// Even an empty vector sets the loaded flag: a table without cards is a valid answer.
void TBAWLists::SetItems(std::vector<TBAWListItem> items) {
  std::lock_guard guard(FLock);
  FItems.swap(items);
  FLoaded.store(true);
}

// The condition is the tail of the SQL statement, for example a where clause, and goes in as it
// stands. A blank one reads the whole table. After a failed query both the list and the loaded
// flag keep their former state.
bool TBAWLists::LoadFromDB(const QString& condition) {
  std::lock_guard guard(FLock);
  TPoolLease conn = Acquire();
  QString sql = QStringLiteral("select ") + kColumns + QStringLiteral(" from [T_B_BAWList]");
  if (!condition.trimmed().isEmpty()) sql += u' ' + condition.trimmed();
  WriteLog(LOG_MSG, sql);
  TResultSet rows;
  if (!conn || !conn->SQLQuery(sql, rows)) {
    WriteLog(LOG_MSG, QStringLiteral("TBAWLists.LoadFromDB 查询失败"));
    return false;
  }
  SetItems(ReadCards(rows));
  return true;
}

// Gives the number fields as plain decimal text, so that Find can compare every mode in the same
// way.
QString TBAWLists::FieldText(const TBAWListItem& item, int mode) {
  switch (mode) {
    case kByCode:
      return QString::number(item.Code);
    case kByKey:
      return item.Key;
    case kByCardNo:
      return item.CardNo;
    case kBySign:
      return QString::number(item.Sign);
    case kByClass:
      return QString::number(item.bClass);
    case kByUpload:
      return QString::number(item.Upload);
    default:
      return {};
  }
}

std::optional<TBAWListItem> TBAWLists::Find(const QString& value, int mode) const {
  if (mode < kByCode || mode > kByUpload) return std::nullopt;
  bool ok = false;
  // Text that is no number, or one too large for 64 bits, ends the search here. This holds for
  // kByKey as well, so a key with letters or leading zeros is not found.
  const qlonglong number = value.trimmed().toLongLong(&ok, 10);
  if (!ok) return std::nullopt;
  const QString text = QString::number(number);
  std::lock_guard guard(FLock);
  // A linear search that returns the first match in list order, which matters for modes such as
  // kBySign where many cards share a value.
  for (const TBAWListItem& item : FItems) {
    if (FieldText(item, mode) == text) return item;
  }
  return std::nullopt;
}

// Takes no lock itself, so the caller must hold FLock. Entries are matched by Code, which is why
// Add sets the row's identity before calling it.
void TBAWLists::Remember(const TBAWListItem& item) {
  auto it = std::find_if(FItems.begin(), FItems.end(),
                         [&](const TBAWListItem& c) { return c.Code == item.Code; });
  if (it != FItems.end()) {
    *it = item;
  } else {
    FItems.push_back(item);
  }
}

bool TBAWLists::Add(TBAWListItem& item) {
  std::lock_guard guard(FLock);
  TPoolLease conn = Acquire();
  if (!conn) return false;
  const QString lookup = QStringLiteral("select ") + kColumns +
                         QStringLiteral(" from [T_B_BAWList] where [fCardNo] = ?");
  WriteLog(LOG_MSG, lookup);
  TResultSet rows;
  if (!conn->SQLQuery(lookup, rows, {item.CardNo})) return false;
  // The card number is already in the table: the caller gets the identity of that row and no
  // second row is inserted.
  if (rows.RowCount() > 0) {
    item.Code = static_cast<int>(rows.Int(0, rows.ColumnIndex(u"fCode")));
    Remember(item);
    return true;
  }
  const QString insert = QStringLiteral(
      "insert into [T_B_BAWList] ([fKey], [fCardNo], [fSign], [fClass], [fUpload]) "
      "values (?, ?, ?, ?, ?)");
  WriteLog(LOG_MSG, insert);
  int64_t identity = 0;
  if (!conn->SQLInsert(insert,
                       {item.Key, item.CardNo, int(item.Sign), int(item.bClass), int(item.Upload)},
                       identity)) {
    return false;
  }
  if (identity > 0) item.Code = static_cast<int>(identity);
  Remember(item);
  return true;
}

bool TBAWLists::Delete(const TBAWListItem& item) {
  std::lock_guard guard(FLock);
  const auto found = std::find_if(FItems.begin(), FItems.end(),
                                  [&](const TBAWListItem& c) { return c.Code == item.Code; });
  // A card that is not in memory returns false without a query, even if the table holds its row.
  if (found == FItems.end()) return false;
  TPoolLease conn = Acquire();
  if (!conn) return false;
  const QString sql = QStringLiteral(" DELETE FROM [T_B_BAWList] WHERE [fCode] = ? ");
  WriteLog(LOG_MSG, sql);
  if (!conn->SQLExec(sql, {item.Code})) return false;
  // The code is copied first, so the comparison does not depend on `item` while remove_if moves
  // the entries. All entries with this code go, not just the one found.
  const int code = item.Code;
  FItems.erase(std::remove_if(FItems.begin(), FItems.end(),
                              [&](const TBAWListItem& c) { return c.Code == code; }),
               FItems.end());
  return true;
}

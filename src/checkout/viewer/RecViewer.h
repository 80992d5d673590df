#pragma once
// What the trade record viewer shows, apart from its window: the newest ten
// signed trades of this terminal and the detail lines of one of them, each
// as the texts of a list row. It reads the database only, through trade and
// detail containers of its own.

#include "datastore/TradeRecords.h"

#include <QString>

#include <memory>
#include <vector>

class TADOConnectionPool;
class Twaress;

// The upper list: trade key, amount, balance after, time, upload sign.
struct TTradeRow {
  QString key;
  QString amount;   // MoneyCons, "%.2f"
  QString balance;  // CardMNew, "%.2f"
  QString time;     // ConsTime, "YYYY-MM-DD hh:nn:ss"
  QString upload;   // "√" reported, "×" not yet
};

// The lower list: trade key, tag, dish name, quantity, subtotal.
struct TDetailRow {
  QString key;
  QString tagCode;
  QString name;      // "自由输入" for a line without a dish code
  QString count;     // a plain decimal: 1, 1.5
  QString subtotal;  // CardMCons, "%.2f"
};

constexpr int kViewerTradeCount = 10;

TTradeRow TradeRowOf(const TTRecItem& trade);
// The name of the dish whose DishID is the line's WaresCode; empty when the
// catalogue (which may be null) has none.
TDetailRow DetailRowOf(const TDRecItem& detail, const Twaress* catalogue);

class TTradeRecordViewer {
 public:
  // `catalogue` (may be null) names the dishes of the detail lines and must
  // outlive the viewer.
  TTradeRecordViewer(std::shared_ptr<TADOConnectionPool> pool, const Twaress* catalogue);

  // The ten newest signed trades of the terminal `posId`, newest first;
  // none when the query fails (the container logs it).
  std::vector<TTradeRow> RefreshTrades(const QString& posId);
  // The detail lines of the trade `key`; none for an empty key or a failed
  // query.
  std::vector<TDetailRow> DetailsOf(const QString& key);

  // The items behind the rows, until the next query.
  const TTRecss& Trades() const { return FTRecss; }
  const TDRecss& Details() const { return FDRecss; }

 private:
  TTRecss FTRecss;
  TDRecss FDRecss;
  const Twaress* FCatalogue;
};

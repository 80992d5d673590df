/*
 * Turns trade and detail records into the texts of list rows and runs the two queries behind them.
 * A key from the rows of RefreshTrades goes into DetailsOf to get the lines of that trade. An
 * empty list can mean no rows as well as a failed query.
 */
#include "checkout/viewer/RecViewer.h"

#include "Public/DateTimeUtils.h"
#include "datastore/Waress.h"

TTradeRow TradeRowOf(const TTRecItem& trade) {
  const TDateParts t = DecodeDateTime(trade.ConsTime);
  // The values follow the field order of TTradeRow, so both must change together. Any Upload value
  // other than 1 gets the "×" sign.
  return {trade.Key, trade.MoneyCons.Format2(), trade.CardMNew.Format2(),
          QString::asprintf("%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour,
                            t.minute, t.second),
          trade.Upload == 1 ? QStringLiteral("√") : QStringLiteral("×")};
}

TDetailRow DetailRowOf(const TDRecItem& detail, const Twaress* catalogue) {
  QString name;
  // A line without a dish code is named without asking the catalogue, so it has a name even when
  // the catalogue is null.
  if (detail.WaresCode.isEmpty()) {
    name = QStringLiteral("自由输入");
  } else if (catalogue) {
    if (const auto dish = catalogue->Find(detail.WaresCode, Twaress::kByDishID)) {
      name = dish->DishName;
    }
  }
  return {detail.Key, detail.TagCode, name, detail.Count.FormatShort(),
          detail.CardMCons.Format2()};
}

// Each query has its own container, so loading details leaves the trades last read in place.
TTradeRecordViewer::TTradeRecordViewer(std::shared_ptr<TADOConnectionPool> pool,
                                       const Twaress* catalogue)
    : FTRecss(pool), FDRecss(pool), FCatalogue(catalogue) {}

std::vector<TTradeRow> TTradeRecordViewer::RefreshTrades(const QString& posId) {
  std::vector<TTradeRow> rows;
  // The terminal number is a parameter: whatever the setting holds, it only
  // ever compares as a value.
  if (!FTRecss.Select(QStringLiteral("where fPOSCode = ? and fSign = 1 order by fCode desc"), true,
                      kViewerTradeCount, {TSqlValue(posId)})) {
    return rows;
  }
  for (const TTRecItem& trade : FTRecss.Items()) rows.push_back(TradeRowOf(trade));
  return rows;
}

std::vector<TDetailRow> TTradeRecordViewer::DetailsOf(const QString& key) {
  std::vector<TDetailRow> rows;
  if (key.isEmpty() || !FDRecss.SelectByMode(key, 0)) return rows;
  for (const TDRecItem& detail : FDRecss.Items()) rows.push_back(DetailRowOf(detail, FCatalogue));
  return rows;
}

#pragma once
// The lines of the order on the counter and the arithmetic over them: merging
// a line into the order, the total and the number of portions, and the folded
// dish lines the customer display lists.

#include "Public/Money.h"

#include <QString>
#include <QStringList>

#include <vector>

struct TwareItem;

struct TWorkList {
  // "A" recognised dish, "W" dish by barcode, "F" free amount; "T" (a tag
  // line) is known to the record building but made by nothing.
  QString Kind;
  QString Name;
  QString DishID;  // for "F" the amount as "%.2f"
  QString Code;    // the engine's food id (no "-", at most 30) or the barcode
  QString Text;    // price and quantity for display
  Money Price;
  Money Quantity;  // portions; 1 for every new line
  bool bFlagged = false;

  bool operator==(const TWorkList&) const = default;
};

using TWordLists = std::vector<TWorkList>;

// The lines each way of adding one makes.
TWorkList RecognisedLine(const TwareItem& dish, const QString& foodUuid);
TWorkList BarcodeLine(const TwareItem& dish);
TWorkList FreeAmountLine(Money amount);

// " %.2f × %.3f" of a price and a quantity.
QString LineText(Money price, Money quantity);

// Merges the line into the first one of the same kind, dish id and code
// (quantities add up), or appends it.
void AddWorkLine(TWordLists& lines, const TWorkList& line);

// A line's amount: price times quantity, rounded to the cent with halves to
// the even cent.
Money LineAmount(const TWorkList& line);
// The total is the sum of the lines' amounts, so that it always equals what
// the lines show.
void SumWorkList(const TWordLists& lines, Money& total, Money& quantity);

// The lines folded by dish id, as the customer display lists them.
TWordLists FoldWorkList(const TWordLists& lines);
// "  %s: ￥ %.2f x %d 份" per folded line, joined by "|".
QString BasketText(const TWordLists& lines);

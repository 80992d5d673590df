/*
 * Builds order lines, merges them and works out their amounts. The builders fill the Kind, DishID
 * and Code that AddWorkLine compares, so a change to those fields changes which lines merge.
 * Amounts are computed anew from price and quantity instead of being stored in the line.
 */
#include "checkout/WorkList.h"

#include "datastore/Waress.h"

#include <algorithm>

namespace {

// Quantities are shown with three places: "2.000".
QString Format3(Money value) {
  // Drops the fourth place with halves up: raw 12345 becomes 1235 and reads "1.235".
  const int64_t tenths = value.Raw() / 10 + ((value.Raw() % 10) * 2 >= 10 ? 1 : 0);
  const int64_t whole = tenths / 1000;
  const int64_t part = tenths % 1000;
  return QString::number(whole) + u'.' + QString::number(part).rightJustified(3, u'0');
}

Money Times(Money a, Money b) {
  // Both carry four places: the product has eight, brought back to four
  // with halves to even.
  const __int128 product = static_cast<__int128>(a.Raw()) * b.Raw();
  // Division cuts toward zero, so the rounding step moves away from zero by the sign of the
  // product; q itself may be 0. Raw 3 times 5000 is 15000: q is 1 with exactly half left, and the
  // odd 1 goes to 2, while raw 1 times 5000 stays 0.
  __int128 q = product / Money::kScale;
  const __int128 r = product % Money::kScale;
  const __int128 twice = 2 * (r < 0 ? -r : r);
  if (twice > Money::kScale || (twice == Money::kScale && q % 2 != 0)) q += product < 0 ? -1 : 1;
  return Money::FromRaw(static_cast<int64_t>(q));
}

}  // namespace

TWorkList RecognisedLine(const TwareItem& dish, const QString& foodUuid) {
  TWorkList line;
  line.Kind = QStringLiteral("A");
  line.Name = dish.DishName;
  line.DishID = dish.DishID;
  // A dashed 36-character id shrinks to 32 and is cut to 30, so compare Code only with ids
  // shortened the same way.
  line.Code = QString(foodUuid).remove(u'-').left(30);
  line.Price = dish.DishPrice;
  line.Quantity = Money::FromYuan(1);
  return line;
}

TWorkList BarcodeLine(const TwareItem& dish) {
  TWorkList line;
  line.Kind = QStringLiteral("W");
  line.Name = dish.DishName;
  line.DishID = dish.DishID;
  line.Code = dish.BarCode;
  line.Text = dish.DishPrice.Format2();
  line.Price = dish.DishPrice.RoundedToCents();
  line.Quantity = Money::FromYuan(1);
  return line;
}

TWorkList FreeAmountLine(Money amount) {
  TWorkList line;
  line.Kind = QStringLiteral("F");
  line.Name = QStringLiteral("自由金额");
  // The amount serves as the id, so two entries of 5.00 merge into one line of quantity 2, while
  // 5.00 and 6.00 stay apart.
  line.DishID = amount.Format2();
  line.Text = amount.Format2();
  line.Price = amount.RoundedToCents();
  line.Quantity = Money::FromYuan(1);
  return line;
}

QString LineText(Money price, Money quantity) {
  return QStringLiteral(" %1 × %2").arg(price.Format2(), Format3(quantity));
}

void AddWorkLine(TWordLists& lines, const TWorkList& line) {
  for (TWorkList& existing : lines) {
    if (existing.Kind != line.Kind || existing.DishID != line.DishID || existing.Code != line.Code)
      continue;
    if (line.Kind == u"A" || line.Kind == u"W" || line.Kind == u"F") {
      existing.Quantity += line.Quantity;
      existing.Text = LineText(existing.Price, existing.Quantity);
    }
    // A line of any other kind that is already there is not taken twice.
    return;
  }
  lines.push_back(line);
}

Money LineAmount(const TWorkList& line) { return Times(line.Price, line.Quantity).RoundedToCents(); }

void SumWorkList(const TWordLists& lines, Money& total, Money& quantity) {
  total = Money();
  quantity = Money();
  for (const TWorkList& line : lines) {
    total += LineAmount(line);
    quantity += line.Quantity;
  }
}

TWordLists FoldWorkList(const TWordLists& lines) {
  TWordLists folded;
  for (const TWorkList& line : lines) {
    // Kind and Code are left out, so a recognised and a scanned line of one dish count together.
    auto it = std::find_if(folded.begin(), folded.end(),
                           [&](const TWorkList& f) { return f.DishID == line.DishID; });
    if (it == folded.end()) {
      folded.push_back(line);
    } else {
      it->Quantity += line.Quantity;
      it->Text = LineText(line.Price, it->Quantity);
    }
  }
  return folded;
}

QString BasketText(const TWordLists& lines) {
  QStringList texts;
  for (const TWorkList& line : FoldWorkList(lines)) {
    // Whole portions only: the division drops a fraction, so 2.5 lists as 2.
    texts << QStringLiteral("  %1: ￥ %2 x %3 份")
                 .arg(line.Name, line.Price.Format2(),
                      QString::number(line.Quantity.Raw() / Money::kScale));
  }
  return texts.join(u'|');
}

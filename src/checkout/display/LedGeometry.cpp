/*
 * Turns a text into coloured polygons on a painter. PaintLed splits the text into cells, finds the
 * first cell's x from the alignment, builds the ten shapes of each cell and fills those its
 * character lights. The segment numbers are passed as a string of digits, each of them an index
 * into the shape array. No state is kept between calls, so the same properties and size give the
 * same drawing.
 */
#include "checkout/display/LedGeometry.h"

#include <QPainter>

#include <algorithm>

TLedShapes LedShapes(int x, int y, int W, int H, int T) {
  // The row between the upper and lower side segments. For a height of 29 it is 14: at the outer
  // edge the upper ones end at row 13 and the lower ones start at row 15.
  const int m = (H - 1) / 2;
  const int n = (H + 1) / 2;
  const int q = (H + 1) / 4;
  const int a = static_cast<int>(T * 0.8);
  const int h = T / 2;
  const auto quad = [](QPoint p1, QPoint p2, QPoint p3, QPoint p4) {
    // The repeated last point adds edges of no length, so a four-cornered shape fits the six-point
    // array without changing its outline.
    return TLedShape{p1, p2, p3, p4, p4, p4};
  };
  TLedShapes s;
  s[0] = quad({x + 2, y}, {x + T + 1, y + T - 1}, {x + W - 2 * T - 2, y + T - 1},
              {x + W - T - 3, y});
  s[1] = quad({x + W - T - 1, y + 1}, {x + W - 2 * T, y + T}, {x + W - 2 * T, y + m - T},
              {x + W - T - 1, y + m - 1});
  s[2] = quad({x + W - T - 1, y + m + 1}, {x + W - 2 * T, y + m + T},
              {x + W - 2 * T, y + H - T - 1}, {x + W - T - 1, y + H - 2});
  s[3] = quad({x + W - T - 3, y + H - 1}, {x + W - 2 * T - 2, y + H - T}, {x + T + 1, y + H - T},
              {x + 2, y + H - 1});
  s[4] = quad({x, y + H - 2}, {x + T - 1, y + H - T - 1}, {x + T - 1, y + m + T}, {x, y + m + 1});
  s[5] = quad({x, y + m - 1}, {x + T - 1, y + m - T}, {x + T - 1, y + T}, {x, y + 1});
  s[6] = TLedShape{QPoint(x + a, y + n - a + 1),         QPoint(x + 2, y + n - 1),
                   QPoint(x + a, y + n + a - 3),         QPoint(x + W - T - a - 1, y + n + a - 3),
                   QPoint(x + W - T - 3, y + n - 1),     QPoint(x + W - T - a - 1, y + n - a + 1)};
  if (T == 1) {
    // A hairline middle segment would collapse to a line; it is widened.
    s[6][0] += QPoint(1, -1);
    s[6][2] += QPoint(1, 1);
    s[6][3] += QPoint(-1, 1);
    s[6][5] += QPoint(-1, -1);
  }
  // The segments end at x + W - T - 1, and the point and the colon stand to the right of them,
  // reaching past the cell into the spacing. With W = 17 and T = 3 they span x + 16 to x + 19,
  // while a spacing of 4 starts the next cell at x + 21.
  const int l = x + W - T + 1 + h;
  const int r = x + W + 1 + h;
  s[7] = TLedShape{QPoint(l, y + H - T), QPoint(l, y + H), QPoint(r, y + H), QPoint(r, y + H - T),
                   QPoint(l, y + H - T), QPoint(l, y + H - T)};
  s[8] = quad({l, y + q - 1}, {r, y + q - 1}, {r, y + q + T - 1}, {l, y + q + T - 1});
  const int v = (H + y + 1) / 2 + (T - 1) / 2 + q;
  s[9] = quad({l, v - T}, {r, v - T}, {r, v}, {l, v});
  return s;
}

QString LedSegments(QChar c) {
  static const char* const kDigits[] = {"012345", "12",     "01643",   "01623",  "5612",
                                        "05623",  "054326", "012",     "0123456", "650123"};
  if (c >= u'0' && c <= u'9') return QString::fromLatin1(kDigits[c.unicode() - u'0']);
  if (c == u'-') return QStringLiteral("6");
  return {};
}

// Each point and colon belongs to the cell before it among the cells that
// remain, so a colon before a point does not push the point one cell on.
TLedText SplitLedText(const QString& text) {
  // "12:30.5" gives the cells "12305", a colon at 2 and a point at 4.
  TLedText out;
  for (QChar c : text) {
    const int before = static_cast<int>(out.cells.size());
    if (c == u'.') {
      out.points.push_back(before);
    } else if (c == u':') {
      out.colons.push_back(before);
    } else {
      out.cells += c;
    }
  }
  return out;
}

namespace {

// Spacing lies between cells only: two cells of 17 with a spacing of 4 take 21 * 2 - 4 = 38. No
// cells give minus the spacing.
int TextWidth(const TLedProps& p, int cells) { return (p.wordWidth + p.space) * cells - p.space; }

void Fill(QPainter& painter, const TLedShape& shape, const QColor& colour) {
  painter.setBrush(colour);
  // The outline is drawn in the fill colour too, so the edge pixels belong to the shape.
  painter.setPen(colour);
  painter.drawPolygon(shape.data(), static_cast<int>(shape.size()));
}

}  // namespace

// The horizontal offset counts for left alignment only. A text 38 wide in a control of 47 starts
// at 9 when right-aligned and at 4 when centred.
int LedFirstCellX(const TLedProps& p, int controlWidth) {
  const int width = TextWidth(p, static_cast<int>(SplitLedText(p.text).cells.size()));
  switch (p.alignment) {
    case TLedAlignment::Right:
      return controlWidth - width;
    case TLedAlignment::Center:
      return (controlWidth - width) / 2;
    case TLedAlignment::Left:
      break;
  }
  return p.offsetX;
}

QSize LedFittedSize(const TLedProps& p) {
  const int n = static_cast<int>(SplitLedText(p.text).cells.size());
  const int width = p.wordWidth * n + (n - 1) * p.space + 2 * p.offsetX;
  // An empty text has n - 1 = -1 spacings, so the width can fall below zero when the spacing
  // exceeds both margins.
  return QSize(std::max(0, width), 2 * p.offsetY + p.wordHeight);
}

void PaintLed(QPainter& painter, const TLedProps& p, const QSize& size) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.fillRect(QRect(QPoint(0, 0), size), p.bgColor);
  const TLedText text = SplitLedText(p.text);
  const int first = LedFirstCellX(p, size.width());
  const bool dark = p.drawDarkColor && p.darkColor != p.bgColor;
  const bool light = p.lightColor != p.bgColor;
  for (int cell = 1; cell <= text.cells.size(); ++cell) {
    const TLedShapes shapes = LedShapes(first + (cell - 1) * (p.wordWidth + p.space), p.offsetY,
                                        p.wordWidth, p.wordHeight, p.thick);
    if (dark) {
      // Paints all ten shapes of every cell, blanks included, before the lit ones, which then
      // cover them.
      for (const TLedShape& shape : shapes) Fill(painter, shape, p.darkColor);
    }
    const QChar c = text.cells[cell - 1];
    // A blank still takes up its cell. So does a character without segments, for which the loop
    // below has nothing to fill.
    if (c == u' ' || !light) continue;
    const QString segments = LedSegments(c);
    for (QChar s : segments) Fill(painter, shapes[s.unicode() - u'0'], p.lightColor);
    // Points and colons belong to digits only.
    if (c < u'0' || c > u'9') continue;
    // Cells count from 1 here, so a point stored with 0, before any character, matches none.
    for (int at : text.points) {
      if (at == cell) Fill(painter, shapes[7], p.lightColor);
    }
    for (int at : text.colons) {
      if (at == cell) {
        Fill(painter, shapes[8], p.lightColor);
        Fill(painter, shapes[9], p.lightColor);
      }
    }
  }
  painter.restore();
}

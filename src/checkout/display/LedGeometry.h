#pragma once
// The seven-segment digits of the LED control as plain functions: the
// polygons of one digit cell, which segments a character lights, how a text
// splits into cells with its points and colons, and the whole drawing on a
// painter. The control (LEDFontNum.h) only holds the properties.

#include <QColor>
#include <QPoint>
#include <QSize>
#include <QString>

#include <array>
#include <vector>

class QPainter;

// Shapes 0 to 6 are the segments (top, upper right, lower right, bottom,
// lower left, upper left, middle), 7 the decimal point, 8 and 9 the colon's
// dots; six points each (the quadrilaterals repeat their last point).
using TLedShape = std::array<QPoint, 6>;
using TLedShapes = std::array<TLedShape, 10>;
TLedShapes LedShapes(int x, int y, int width, int height, int thick);

// The segment numbers a character lights ("012345" for '0', "6" for '-');
// empty for every other character.
QString LedSegments(QChar c);

// A text without its points and colons, and for each point and colon the
// 1-based cell of the character before it (0: none, drawn nowhere).
struct TLedText {
  QString cells;
  std::vector<int> points;
  std::vector<int> colons;
};
TLedText SplitLedText(const QString& text);

enum class TLedAlignment { Left, Right, Center };

struct TLedProps {
  int offsetX = 4;
  int offsetY = 4;
  int wordWidth = 17;
  int wordHeight = 29;
  int thick = 3;
  int space = 4;
  QString text = QStringLiteral("00");
  QColor bgColor = QColor(74, 66, 74);
  QColor lightColor = QColor(247, 255, 0);
  QColor darkColor = QColor(99, 99, 99);
  bool autoSize = false;
  bool drawDarkColor = false;
  TLedAlignment alignment = TLedAlignment::Left;
};

// The x of the first cell in a control of that width.
int LedFirstCellX(const TLedProps& props, int controlWidth);
// The size that fits the text exactly.
QSize LedFittedSize(const TLedProps& props);
// Paints the control's whole area (background, then every cell).
void PaintLed(QPainter& painter, const TLedProps& props, const QSize& size);

// The seven-segment LED control: its polygons against the design's table,
// how a text splits into cells, the guarded setters, and the pixels it
// paints.
#include "checkout/display/LEDFontNum.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <ostream>

namespace {

using Shapes = std::vector<std::vector<std::pair<int, int>>>;

// Turns the points into plain pairs, which can be compared as whole nested vectors and which gtest
// prints as readable coordinates when a shape differs.
Shapes AsPairs(const TLedShapes& shapes) {
  Shapes out;
  for (const TLedShape& s : shapes) {
    std::vector<std::pair<int, int>> points;
    for (const QPoint& p : s) points.emplace_back(p.x(), p.y());
    out.push_back(points);
  }
  return out;
}

// Worked out by hand from the design's table of points (and its widening of
// the middle segment for a thickness of 1).
TEST(LedShapes, MatchTheDesignTable) {
  // Rows 0 to 5 are the outer segments, 6 the middle one, 7 the point, 8 and 9 the colon's dots. A
  // shape with fewer than six corners repeats some to fill the row. For x 4, y 4, width 17, height
  // 29 and thickness 3 the right edge lies at 4 + 17 - 3 - 1 = 17 and the bottom at 4 + 29 - 1 =
  // 32.
  const Shapes defaults = {
      {{6, 4}, {8, 6}, {13, 6}, {15, 4}, {15, 4}, {15, 4}},
      {{17, 5}, {15, 7}, {15, 15}, {17, 17}, {17, 17}, {17, 17}},
      {{17, 19}, {15, 21}, {15, 29}, {17, 31}, {17, 31}, {17, 31}},
      {{15, 32}, {13, 30}, {8, 30}, {6, 32}, {6, 32}, {6, 32}},
      {{4, 31}, {6, 29}, {6, 21}, {4, 19}, {4, 19}, {4, 19}},
      {{4, 17}, {6, 15}, {6, 7}, {4, 5}, {4, 5}, {4, 5}},
      {{6, 18}, {6, 18}, {6, 18}, {15, 18}, {15, 18}, {15, 18}},
      {{20, 30}, {20, 33}, {23, 33}, {23, 30}, {20, 30}, {20, 30}},
      {{20, 10}, {23, 10}, {23, 13}, {20, 13}, {20, 13}, {20, 13}},
      {{20, 22}, {23, 22}, {23, 25}, {20, 25}, {20, 25}, {20, 25}},
  };
  EXPECT_EQ(AsPairs(LedShapes(4, 4, 17, 29, 3)), defaults);
  // With thickness 1 the outer segments shrink to lines, the top one lying on y = 2 alone, while
  // the middle one still spans y 7 to 9.
  const Shapes hairline = {
      {{12, 2}, {12, 2}, {15, 2}, {15, 2}, {15, 2}, {15, 2}},
      {{17, 3}, {17, 3}, {17, 7}, {17, 7}, {17, 7}, {17, 7}},
      {{17, 9}, {17, 9}, {17, 13}, {17, 13}, {17, 13}, {17, 13}},
      {{15, 14}, {15, 14}, {12, 14}, {12, 14}, {12, 14}, {12, 14}},
      {{10, 13}, {10, 13}, {10, 9}, {10, 9}, {10, 9}, {10, 9}},
      {{10, 7}, {10, 7}, {10, 3}, {10, 3}, {10, 3}, {10, 3}},
      {{11, 9}, {12, 8}, {11, 7}, {16, 7}, {15, 8}, {16, 9}},
      {{19, 14}, {19, 15}, {20, 15}, {20, 14}, {19, 14}, {19, 14}},
      {{19, 4}, {20, 4}, {20, 5}, {19, 5}, {19, 5}, {19, 5}},
      {{19, 10}, {20, 10}, {20, 11}, {19, 11}, {19, 11}, {19, 11}},
  };
  EXPECT_EQ(AsPairs(LedShapes(10, 2, 9, 13, 1)), hairline);
}

TEST(LedSegments, TheDigitTable) {
  // Indexed by the digit; each character is a segment's number. The strings are compared as they
  // stand, so the order counts too: 9 must give "650123", not "012356".
  const char* const table[] = {"012345", "12",     "01643", "01623",   "5612",
                               "05623",  "054326", "012",   "0123456", "650123"};
  for (int d = 0; d <= 9; ++d) {
    EXPECT_EQ(LedSegments(QChar(u'0' + d)), QString::fromLatin1(table[d])) << d;
  }
  EXPECT_EQ(LedSegments(u'-'), u"6");
  // A character without segments gives an empty string; it is no error.
  EXPECT_TRUE(LedSegments(u'a').isEmpty());
  EXPECT_TRUE(LedSegments(u' ').isEmpty());
}

struct SplitCase {
  const char* text;
  const char* cells;
  // Both lists hold the number of cells before the mark: "12.34" gives 2, a leading point gives 0,
  // and "1..2" keeps both points as 1, 1.
  std::vector<int> points;
  std::vector<int> colons;
};
// gtest finds this by argument-dependent lookup; without it a failing case would be shown as the
// raw bytes of the struct.
void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.text; }

class LedSplit : public testing::TestWithParam<SplitCase> {};

TEST_P(LedSplit, PointsAndColonsBelongToTheCellBefore) {
  const SplitCase& c = GetParam();
  const TLedText t = SplitLedText(QString::fromUtf8(c.text));
  EXPECT_EQ(t.cells, QString::fromUtf8(c.cells));
  EXPECT_EQ(t.points, c.points);
  EXPECT_EQ(t.colons, c.colons);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, LedSplit,
    testing::Values(SplitCase{"12.34", "1234", {2}, {}}, SplitCase{".5", "5", {0}, {}},
                    SplitCase{"-.5", "-5", {1}, {}}, SplitCase{"12:34", "1234", {}, {2}},
                    // A colon before a point does not push the point on.
                    SplitCase{"1:2.3", "123", {2}, {1}},
                    SplitCase{"1..2", "12", {1, 1}, {}}, SplitCase{"", "", {}, {}}));

// ---- setters ----

struct SetterCase {
  const char* name;
  // Runs on a fresh control, so a case starts from 17 x 29 with thickness 3. A refused value shows
  // as the old one left in place.
  std::function<void(TLEDFontNum&)> apply;
  int wordWidth, wordHeight, thick;
};
void PrintTo(const SetterCase& c, std::ostream* os) { *os << c.name; }

class LedSetters : public testing::TestWithParam<SetterCase> {};

TEST_P(LedSetters, KeepTheCellDrawable) {
  const SetterCase& c = GetParam();
  TLEDFontNum led;
  c.apply(led);
  EXPECT_EQ(led.WordWidth(), c.wordWidth);
  EXPECT_EQ(led.WordHeight(), c.wordHeight);
  EXPECT_EQ(led.Thick(), c.thick);
}

// The height rule looks at the remainder height - 4 x thick + 1, which must be positive and even.
// At thickness 3, 20 gives 9, so the height grows to 21; 13 gives 2 and is taken; 11 gives 0 and
// is refused. Thickness 8 gives 29 - 32 + 1 = -2. The width must exceed 2 x thick, so 6 is refused
// and 7 taken at thickness 3.
INSTANTIATE_TEST_SUITE_P(
    Cases, LedSetters,
    testing::Values(
        SetterCase{"Defaults", [](TLEDFontNum&) {}, 17, 29, 3},
        SetterCase{"HeightWithOddRemainderGrowsByOne",
                   [](TLEDFontNum& l) { l.SetWordHeight(20); }, 17, 21, 3},
        SetterCase{"HeightWithEvenRemainderIsTaken",
                   [](TLEDFontNum& l) { l.SetWordHeight(13); }, 17, 13, 3},
        SetterCase{"HeightNotAboveFourThickLessOneIsRefused",
                   [](TLEDFontNum& l) { l.SetWordHeight(11); }, 17, 29, 3},
        SetterCase{"WidthNotAboveTwoThickIsRefused", [](TLEDFontNum& l) { l.SetWordWidth(6); },
                   17, 29, 3},
        SetterCase{"WidthAboveTwoThickIsTaken", [](TLEDFontNum& l) { l.SetWordWidth(7); }, 7,
                   29, 3},
        SetterCase{"ThickSixFits", [](TLEDFontNum& l) { l.SetThick(6); }, 17, 29, 6},
        SetterCase{"ThickEightIsTooHigh", [](TLEDFontNum& l) { l.SetThick(8); }, 17, 29, 3},
        SetterCase{"ThickNineIsTooWide", [](TLEDFontNum& l) { l.SetThick(9); }, 17, 29, 3},
        SetterCase{"ThickWithOddRemainderIsRefused",
                   [](TLEDFontNum& l) {
                     // 4 x thick is even, so changing the thickness keeps the remainder's parity:
                     // at height 15 it is 8 for thickness 2 and 4 for thickness 3.
                     l.SetWordHeight(13);  // 13 - 4 x 3 + 1 = 2
                     l.SetThick(2);        // 13 - 8 + 1 = 6: taken
                     l.SetWordHeight(14);  // 14 - 8 + 1 = 7 is odd: 15
                     l.SetThick(3);        // 15 - 12 + 1 = 4: taken
                   },
                   17, 15, 3},
        // The balance strip's control, in the order its design sets them.
        SetterCase{"BalanceDisplay",
                   [](TLEDFontNum& l) {
                     // Checked against the thickness still in force: 61 - 12 + 1 = 50 is even, so
                     // 61 is taken unchanged. Thickness 6 then leaves 61 - 24 + 1 = 38, and 40 is
                     // above 12.
                     l.SetWordWidth(40);
                     l.SetWordHeight(61);
                     l.SetThick(6);
                   },
                   40, 61, 6}));

TEST(LedAutoSize, FitsTheTextInTheSettersAndOnlyWhenOn) {
  TLEDFontNum led;
  EXPECT_EQ(led.size(), QSize(47, 38));
  // With auto size off the text leaves the size alone, though four cells need 88 pixels. Switching
  // it on below resizes at once, without a new text.
  led.SetText(QStringLiteral("12.34"));
  EXPECT_EQ(led.size(), QSize(47, 38));
  led.SetAutoSize(true);
  // Four cells of 17 with three gaps of 4 and margins of 4: points take none.
  EXPECT_EQ(led.size(), QSize(4 * 17 + 3 * 4 + 8, 8 + 29));
  led.SetText(QStringLiteral("5"));
  EXPECT_EQ(led.size(), QSize(17 + 8, 37));
  led.SetSpace(10);
  // Two cells have a single gap, so the new space counts once: 34 + 10 + 8 = 52.
  led.SetText(QStringLiteral("88"));
  EXPECT_EQ(led.size(), QSize(2 * 17 + 10 + 8, 37));
}

// ---- pixels ----

const QColor kBg(74, 66, 74);
// This and kBg must equal the defaults of TLedProps and of the control, because most tests below
// paint without setting a colour.
const QColor kLight(247, 255, 0);
const QColor kDark(0, 0, 160);

QImage Paint(const TLedProps& props, QSize size = {120, 40}) {
  QImage image(size, QImage::Format_RGB32);
  // Magenta is none of the expected colours, so a spot that PaintLed leaves unpainted cannot pass
  // for background.
  image.fill(Qt::magenta);
  QPainter painter(&image);
  PaintLed(painter, props, size);
  return image;
}

QPoint Centre(const TLedShape& s) {
  // The quadrilaterals' four corners, or the middle segment's six points.
  int x = 0, y = 0;
  // Repeated corners weigh more, but the mean stays inside these shapes: the default point gives
  // 126 / 6 = 21 and 186 / 6 = 31, within 20 to 23 and 30 to 33.
  for (const QPoint& p : s) {
    x += p.x();
    y += p.y();
  }
  return QPoint(x / 6, y / 6);
}

// Finds a pixel inside a shape by computing the same polygons as the painter. Cells are wordWidth
// + space apart, so by default cell 1 starts at 4 + 21 = 25.
QPoint SegmentProbe(int cell, int segment, const TLedProps& p = {}) {
  const TLedShapes shapes = LedShapes(p.offsetX + cell * (p.wordWidth + p.space), p.offsetY,
                                      p.wordWidth, p.wordHeight, p.thick);
  const TLedShape& s = shapes[segment];
  if (segment >= 7 || segment == 6) return Centre(s);
  // Only the first four points count here, since the last two repeat the fourth and would pull the
  // mean towards it: segment 0 gives (10, 5) instead of (12, 4), which lies on its edge.
  return QPoint((s[0].x() + s[1].x() + s[2].x() + s[3].x()) / 4,
                (s[0].y() + s[1].y() + s[2].y() + s[3].y()) / 4);
}

// For each cell the segments (0-6), point (7) and colon dots (8, 9) that
// must be lit; all others must show the background.
struct PixelCase {
  const char* text;
  std::vector<const char*> lit;
};
void PrintTo(const PixelCase& c, std::ostream* os) { *os << c.text; }

class LedPixels : public testing::TestWithParam<PixelCase> {};

TEST_P(LedPixels, LightExactlyTheirSegments) {
  const PixelCase& c = GetParam();
  TLedProps props;
  props.text = QString::fromUtf8(c.text);
  const QImage image = Paint(props);
  // Runs over the expected cells, not the text's, so an extra "" entry checks that the place after
  // the last character stays background.
  for (size_t cell = 0; cell < c.lit.size(); ++cell) {
    const QString lit = QString::fromLatin1(c.lit[cell]);
    for (int shape = 0; shape <= 9; ++shape) {
      const QPoint probe = SegmentProbe(static_cast<int>(cell), shape);
      const bool on = lit.contains(QChar(u'0' + shape));
      EXPECT_EQ(image.pixelColor(probe), on ? kLight : kBg)
          << "cell " << cell << " shape " << shape << " at " << probe.x() << "," << probe.y();
    }
  }
}

// A mark is drawn in the cell before it: the 2 that "12.34" yields lights shape 7 in cell 1, and a
// colon lights both 8 and 9. In "1a2" the unknown character keeps its empty cell, so the 2 appears
// in the third.
INSTANTIATE_TEST_SUITE_P(
    Texts, LedPixels,
    testing::Values(PixelCase{"12.34", {"12", "016437", "01623", "5612"}},
                    // A leading point belongs to no cell.
                    PixelCase{".5", {"05623", ""}},
                    // Nor is a point after a minus drawn.
                    PixelCase{"-.5", {"6", "05623"}},
                    PixelCase{"1a2", {"12", "", "01643"}},
                    PixelCase{"12:34", {"12", "0164389", "01623", "5612"}}));

TEST(LedPixelsDark, UnlitSegmentsShowOnlyInADarkColourOtherThanTheBackground) {
  TLedProps props;
  props.text = QStringLiteral("1");
  props.drawDarkColor = true;
  props.darkColor = kDark;
  QImage image = Paint(props);
  EXPECT_EQ(image.pixelColor(SegmentProbe(0, 1)), kLight);
  // The shapes that "1" leaves unlit, which include the point and the colon's dots.
  for (int shape : {0, 3, 4, 5, 6, 7, 8, 9}) {
    EXPECT_EQ(image.pixelColor(SegmentProbe(0, shape)), kDark) << shape;
  }
  props.darkColor = kBg;
  image = Paint(props);
  for (int shape : {0, 3, 4, 5, 6, 7}) EXPECT_EQ(image.pixelColor(SegmentProbe(0, shape)), kBg);
  // A lit colour equal to the background lights nothing.
  props.drawDarkColor = false;
  props.lightColor = kBg;
  image = Paint(props);
  EXPECT_EQ(image.pixelColor(SegmentProbe(0, 1)), kBg);
}

TEST(LedAlignment, RightAndCentreMoveTheFirstCell) {
  TLedProps props;
  props.text = QStringLiteral("12");  // 2 x 17 + 4 = 38 wide
  EXPECT_EQ(LedFirstCellX(props, 100), 4);
  props.alignment = TLedAlignment::Right;
  // Right alignment keeps no margin: 100 - 38 = 62. Centring halves the same remainder to 31, and
  // neither uses offsetX.
  EXPECT_EQ(LedFirstCellX(props, 100), 62);
  props.alignment = TLedAlignment::Center;
  EXPECT_EQ(LedFirstCellX(props, 100), 31);
  EXPECT_EQ(LedFirstCellX(props, 37), 0);  // -1 / 2 truncates to 0
  const QImage image = Paint(props, {100, 40});
  // Set only after painting, for the probe: SegmentProbe knows no alignment and needs the centred
  // start as its offset.
  props.offsetX = 31;
  EXPECT_EQ(image.pixelColor(SegmentProbe(1, 0, props)), kLight);
}

// The control paints what the function paints, without antialiasing: a
// segment's edge has only the two colours.
TEST(LedControl, PaintsTheSegmentsCrisp) {
  TLEDFontNum led;
  led.resize(120, 40);
  led.SetText(QStringLiteral("8"));
  const QImage image = led.grab().toImage();
  for (int y = 0; y < 40; ++y) {
    // 30 columns take in the whole first cell, the only one with a character.
    for (int x = 0; x < 30; ++x) {
      const QColor c = image.pixelColor(x, y);
      ASSERT_TRUE(c == kBg || c == kLight) << x << "," << y;
    }
  }
  // An empty control would pass the loop above; this proves that the digit was painted.
  EXPECT_EQ(image.pixelColor(SegmentProbe(0, 6)), kLight);
}

}  // namespace

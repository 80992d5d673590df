// The recognition overlay: reading the document, the label layout with a
// fixed text measure (the design's edge cases, the picture's own size, the
// 200-byte cut), and the pixels drawn on the picture.
#include "checkout/display/DataSort.h"
#include "checkout/display/DrawLineAndText.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

#include <ostream>

#include "platform/Gbk.h"

namespace {

// 12 pixels a character, 26 high: labels are w = 12n + 10 wide, h = 36 high.
QSize FixedMeasure(const QString& text) { return QSize(12 * static_cast<int>(text.size()), 26); }
// The measured 26 plus 10. The stacking cases spell their numbers with it, as a moved label is
// exactly this high.
constexpr int kH = 36;

// An entry that is not valid, so its label has no price. The score makes the text "鱼 0.90", 6
// characters, and the label 12 x 6 + 10 = 82 wide.
TDishEntry At(int x, int y, const char* name = "鱼") {
  TDishEntry e;
  e.centerX = x;
  e.centerY = y;
  e.name = QString::fromUtf8(name);
  e.score = 0.9;
  return e;
}

// The part of a label record that the layout cases compare. The defaulted comparison includes
// `drawn`, so a right box with the wrong flag still fails.
struct Box {
  int left, top, right, bottom;
  bool drawn;
  bool operator==(const Box&) const = default;
};
void PrintTo(const Box& b, std::ostream* os) {
  *os << "(" << b.left << "," << b.top << "," << b.right << "," << b.bottom << ")"
      << (b.drawn ? "" : " not drawn");
}

// Keeps the records' order, so comparing the result also checks the drawing order.
std::vector<Box> Boxes(const std::vector<TLabelRecord>& labels) {
  std::vector<Box> boxes;
  for (const TLabelRecord& r : labels) {
    boxes.push_back({r.left, r.top, r.right, r.bottom, r.onPicture});
  }
  return boxes;
}

struct LayoutCase {
  const char* name;
  QSize picture;
  std::vector<TDishEntry> entries;
  // One box for each entry, including those that are not drawn, and not in the order of the
  // entries: the quadrants come upper left, upper right, lower left, lower right.
  std::vector<Box> boxes;  // in drawing order
};
void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

class OverlayLayout : public testing::TestWithParam<LayoutCase> {};

// Stacking steps from the neighbour's top by h + 8 and not from its bottom: below a label at 192
// to 230 the next starts at 192 + 36 + 8 = 236 and ends at 272. In the lower quadrants it runs
// upwards: with the lowest label's top at 612 the next ends at 604 and starts at 568, and the
// third spans 524 to 560.
TEST_P(OverlayLayout, PlacesAndStacksTheLabels) {
  const LayoutCase& c = GetParam();
  // The fixed measure keeps the expected numbers independent of the fonts on the machine.
  EXPECT_EQ(Boxes(LayoutDishLabels(c.entries, c.picture, FixedMeasure)), c.boxes);
}

// "鱼 0.90" is 6 characters: w = 82, and the boxes of the other quadrants
// are 84 wide; every box is h + 2 = 38 high as placed.
const QSize kFrame(1024, 768);

// With these widths a left label starts 154 left of its centre (300 - 154 = 146) and a right one
// 62 to the right (512 + 62 = 574). An upper label starts 108 above (300 - 108 = 192), a lower one
// 72 below (384 + 72 = 456). A centre exactly on the middle counts as right or lower. The results
// are then held 8 from the left and top edges and 6 from the right and bottom ones: 1024 - 6 =
// 1018, 768 - 6 = 762. Centres on the far edge are drawn, those one pixel outside are not.
INSTANTIATE_TEST_SUITE_P(
    Design, OverlayLayout,
    testing::Values(
        LayoutCase{"UpperLeft", kFrame, {At(300, 300)}, {{146, 192, 228, 230, true}}},
        LayoutCase{"XOf512IsRight", kFrame, {At(512, 300)}, {{574, 192, 658, 230, true}}},
        LayoutCase{"YOf384IsLower", kFrame, {At(300, 384)}, {{146, 456, 230, 494, true}}},
        LayoutCase{"LowerRight", kFrame, {At(600, 500)}, {{662, 572, 746, 610, true}}},
        LayoutCase{"UpperLeftPastTheLeftEdgeStartsAt8WWide", kFrame, {At(50, 300)},
                   {{8, 192, 90, 230, true}}},
        LayoutCase{"LowerLeftPastTheLeftEdgeStartsAt8WPlus2Wide", kFrame, {At(50, 600)},
                   {{8, 672, 92, 710, true}}},
        LayoutCase{"RightPastTheRightEdgeEndsAt1018", kFrame, {At(1000, 300)},
                   {{934, 192, 1018, 230, true}}},
        LayoutCase{"LowerPastTheBottomEndsAt762", kFrame, {At(700, 700)},
                   {{762, 724, 846, 762, true}}},
        LayoutCase{"UpperPastTheTopStartsAt8", kFrame, {At(300, 50)}, {{146, 8, 228, 46, true}}},
        LayoutCase{"TheFarCornerIsDrawn", kFrame, {At(1024, 768)},
                   {{934, 724, 1018, 762, true}}},
        LayoutCase{"JustOutsideIsNotDrawn", kFrame, {At(1025, 300), At(300, -1)},
                   {{146, 8, 228, 46, false}, {934, 192, 1018, 230, false}}},
        LayoutCase{"EqualTopsInTheUpperLeftTheSecondMovesDownAndIsHHigh", kFrame,
                   {At(300, 300, "甲"), At(310, 300, "乙")},
                   {{146, 192, 228, 230, true}, {156, 192 + kH + 8, 238, 192 + 2 * kH + 8, true}}},
        LayoutCase{"AnUndrawnLabelStillPushesTheOnesAfterIt", kFrame,
                   {At(1025, 300), At(600, 300)},
                   {{934, 192, 1018, 230, false}, {662, 236, 746, 272, true}}},
        // Sorted descending: the lowest stays, each one above ends 8 above
        // the top of the one below.
        LayoutCase{"LowerQuadrantsStackUpwards", kFrame,
                   {At(300, 500), At(300, 520), At(300, 540)},
                   {{146, 612, 230, 650, true},
                    {146, 612 - kH - 8, 230, 612 - 8, true},
                    {146, 568 - kH - 8, 230, 568 - 8, true}}},
        LayoutCase{"LabelsFarApartDoNotMove", kFrame, {At(300, 100), At(300, 300)},
                   {{146, 8, 228, 46, true}, {146, 192, 228, 230, true}}},
        LayoutCase{"QuadrantsAreDrawnInOrder", kFrame,
                   {At(700, 600), At(100, 600), At(700, 100), At(100, 100)},
                   {{8, 8, 90, 46, true},
                    {762, 8, 846, 46, true},
                    {8, 672, 92, 710, true},
                    {762, 672, 846, 710, true}}},
        // Found by fuzzing: the placement's arithmetic must not overflow.
        LayoutCase{"CentresAtTheEndsOfInt", kFrame,
                   {At(2147483647, -2147483641), At(-2147483648, 2147483647)},
                   {{934, 8, 1018, 46, false}, {8, 724, 92, 762, false}}},
        LayoutCase{"AnEntryWithoutCentreIsStackedNotDrawn", kFrame, {TDishEntry{}, At(100, 100)},
                   {{8, 8, 90, 46, false}, {8, 8 + kH + 8, 90, 8 + 2 * kH + 8, true}}}));

// A frame of another size splits at its own middle and keeps its labels on
// itself: (1900, 1070) lies on a 1920 x 1080 frame, and its label ends 6
// short of the right and the bottom edge.
INSTANTIATE_TEST_SUITE_P(
    FullHd, OverlayLayout,
    testing::Values(
        LayoutCase{"SplitsAtItsMiddle", QSize(1920, 1080), {At(800, 600), At(1000, 500)},
                   {{1062, 392, 1146, 430, true}, {646, 672, 730, 710, true}}},
        LayoutCase{"FarCornersAreDrawn", QSize(1920, 1080), {At(1900, 1070)},
                   {{1830, 1036, 1914, 1074, true}}}));

// Stacking that would push a label off the picture moves it back onto it.
INSTANTIATE_TEST_SUITE_P(
    Small, OverlayLayout,
    testing::Values(LayoutCase{"PushedPastTheBottomComesBack",
                               QSize(400, 300),
                               std::vector<TDishEntry>(7, At(150, 100)),
                               {{8, 8, 90, 46, true},
                                {8, 52, 90, 88, true},
                                {8, 96, 90, 132, true},
                                {8, 140, 90, 176, true},
                                {8, 184, 90, 220, true},
                                {8, 228, 90, 264, true},
                                {8, 258, 90, 294, true}}},
                    LayoutCase{"PushedPastTheTopComesBack",
                               QSize(400, 300),
                               std::vector<TDishEntry>(7, At(150, 150)),
                               {{8, 222, 92, 260, true},
                                {8, 178, 92, 214, true},
                                {8, 134, 92, 170, true},
                                {8, 90, 92, 126, true},
                                {8, 46, 92, 82, true},
                                {8, 2, 92, 38, true},
                                {8, 8, 92, 44, true}}}));

TEST(OverlayText, RecognisedDishesShowThePrice) {
  TDishEntry e = At(1, 1);
  e.score = 0.9;
  // Set while the entry is not yet valid, to show that a price alone does not appear in the label.
  e.price = 12;
  EXPECT_EQ(DishLabelText(e), QStringLiteral("鱼 0.90"));
  e.valid = true;
  EXPECT_EQ(DishLabelText(e), QStringLiteral("鱼 0.90 [￥12.00]"));
  // 0.875 is exact in binary and so a true tie; rounding up and rounding to the even digit both
  // give 0.88.
  e.score = 0.875;
  // A negative price is printed as it is, not left out.
  e.price = -1.0;
  EXPECT_EQ(DishLabelText(e), QStringLiteral("鱼 0.88 [￥-1.00]"));
}

// 200 bytes of code page 936, ending on a whole character: "a" and 99 of
// the 120 double-byte characters fill 199 bytes, the 100th would pass 200.
TEST(OverlayText, CutAt200BytesOnAWholeCharacter) {
  TDishEntry e;
  // 1 + 120 x 2 = 241 bytes, so the name alone passes the limit and the score after it is lost as
  // well.
  e.name = QStringLiteral("a") + QString(120, QChar(0x9C7C));  // 鱼
  const QString text = DishLabelText(e);
  EXPECT_EQ(text, QStringLiteral("a") + QString(99, QChar(0x9C7C)));
  EXPECT_EQ(platform::GbkEncode(text).size(), 199);
  // Exactly 200 bytes: the limit itself still fits, so the name stays whole and only what follows
  // it is dropped.
  e.name = QString(100, QChar(0x9C7C));
  EXPECT_EQ(DishLabelText(e), QString(100, QChar(0x9C7C)));
}

TEST(OverlayLayoutFit, ATextWiderThanThePictureIsCutToFit) {
  TDishEntry e = At(320, 240);
  // At 12 pixels a character the name alone needs 960, far more than the picture's 640.
  e.name = QString(80, u'W');
  const auto labels = LayoutDishLabels({e}, QSize(640, 480), FixedMeasure);
  ASSERT_EQ(labels.size(), 1u);
  const TLabelRecord& r = labels[0];
  // The cut takes characters off the end and adds no mark of its own, so what is left is a
  // beginning of the full text.
  EXPECT_TRUE(DishLabelText(e).startsWith(r.text));
  EXPECT_LT(r.text.size(), 80);
  EXPECT_GE(r.left, 0);
  EXPECT_LE(r.right, 640);
  // 14 is the margin of 8 on the left plus 6 on the right. The centre lies on the middle and so
  // counts as lower right, where a box is 12n + 12 wide: at most 51 characters fit, 624 of the 626
  // pixels.
  EXPECT_LE(r.right - r.left, 640 - 14);
}

TEST(OverlayLayoutFit, RandomDocumentsKeepEveryDrawnBoxOnThePicture) {
  // A fixed seed gives the same documents in each run, so the round named in a failure can be
  // repeated. Adding or reordering the draws below changes all documents after that point.
  QRandomGenerator random(1605);
  for (const QSize size : {QSize(1024, 768), QSize(1920, 1080), QSize(640, 480), QSize(320, 240)}) {
    for (int round = 0; round < 200; ++round) {
      std::vector<TDishEntry> entries;
      const int count = random.bounded(1, 16);
      for (int i = 0; i < count; ++i) {
        TDishEntry e;
        // Up to 60 pixels outside on either side, so that undrawn entries take part in the
        // stacking too.
        e.centerX = random.bounded(-60, size.width() + 60);
        e.centerY = random.bounded(-60, size.height() + 60);
        // The upper bound is exclusive: 0 to 59 characters. With score and price a label reaches
        // 73 characters, or 886 pixels, so on the two smaller pictures the text also has to be
        // cut.
        e.name = QString(random.bounded(0, 60), QChar(0x4E00 + random.bounded(100)));
        e.valid = random.bounded(2) == 1;
        e.score = random.generateDouble();
        e.price = random.bounded(100);
        entries.push_back(e);
      }
      for (const TLabelRecord& r : LayoutDishLabels(entries, size, FixedMeasure)) {
        // Only drawn labels are held to the edges here; the others merely take part in the
        // stacking.
        if (!r.onPicture) continue;
        ASSERT_TRUE(r.left >= 0 && r.right <= size.width() && r.top >= 0 &&
                    r.bottom <= size.height())
            << size.width() << "x" << size.height() << " round " << round << ": (" << r.left
            << "," << r.top << "," << r.right << "," << r.bottom << ")";
      }
    }
  }
}

TEST(SortIntArray, ExchangesUpToTheHighIndex) {
  std::vector<int> v = {5, 3, 9, 1, 7};
  // The second argument is the last index to sort, not a count: 4 covers all five values. The
  // third one asks for descending order.
  SortIntArray(v, 4, false);
  EXPECT_EQ(v, (std::vector<int>{1, 3, 5, 7, 9}));
  SortIntArray(v, 4, true);
  EXPECT_EQ(v, (std::vector<int>{9, 7, 5, 3, 1}));
  v = {4, 2, 3, 1};
  // Only indexes 0 to 2 take part, so the 1 at the end stays there although it is the smallest.
  SortIntArray(v, 2, false);
  EXPECT_EQ(v, (std::vector<int>{2, 3, 4, 1}));
  // An index past the end is held to the last element, and the whole vector is sorted.
  SortIntArray(v, 99, false);
  EXPECT_EQ(v, (std::vector<int>{1, 2, 3, 4}));
  std::vector<int> none;
  // An empty vector and a negative index are both accepted and change nothing.
  SortIntArray(none, 3, true);
  SortIntArray(v, -1, true);
  EXPECT_EQ(v, (std::vector<int>{1, 2, 3, 4}));
}

// ---- the document ----

struct DocumentCase {
  const char* name;
  const char* text;
  // Tells whether the document could be used, not whether something was drawn: an empty "dish"
  // array gives true and leaves the picture as it was.
  bool result;
  bool drawn;
};
void PrintTo(const DocumentCase& c, std::ostream* os) { *os << c.name; }

class OverlayDocument : public testing::TestWithParam<DocumentCase> {};

TEST_P(OverlayDocument, ResultAndPicture) {
  const DocumentCase& c = GetParam();
  QImage picture(64, 48, QImage::Format_RGB888);
  picture.fill(QColor(40, 40, 40));
  // QImage shares its pixels until one side is written to, so this copy keeps the old picture when
  // the drawing changes the other.
  const QImage before = picture;
  EXPECT_EQ(DrawDishLabels(QString::fromUtf8(c.text), picture), c.result);
  EXPECT_EQ(picture != before, c.drawn);
  // The caller's pixel format must survive the drawing, also when the document is refused.
  EXPECT_EQ(picture.format(), QImage::Format_RGB888);
}

// The refused texts fail at successive steps: not JSON, no object at the top, "dish" not an array,
// "dish" absent. The last case has no centre, so its entry takes -1, -1 and lies off the picture.
INSTANTIATE_TEST_SUITE_P(
    Texts, OverlayDocument,
    testing::Values(DocumentCase{"Empty", "", false, false},
                    DocumentCase{"NotJson", "{\"dish\": [", false, false},
                    DocumentCase{"AnArray", "[]", false, false},
                    DocumentCase{"DishIsAnObject", R"({"dish":{}})", false, false},
                    DocumentCase{"NoDish", R"({"dishes":[]})", false, false},
                    DocumentCase{"EmptyDish", R"({"dish":[]})", true, false},
                    DocumentCase{"OneRegion", R"({"dish":[{"center_x":32,"center_y":24}]})", true,
                                 true},
                    DocumentCase{"OnlyOffThePicture", R"({"dish":[{"name":"x"}]})", true, false}));

TEST(OverlayDocument, NoPictureIsFalse) {
  QImage none;
  // The same document gives true on a real picture, so the false comes from the null image alone.
  EXPECT_FALSE(DrawDishLabels(QStringLiteral(R"({"dish":[]})"), none));
}

// The first element gets each field wrong in its own way. 4294967296 is 2 to the 32nd and would
// turn into 0 if cut to 32 bits; -2147483649 is one below the smallest int. Both must give the
// default -1, not a wrapped value.
TEST(OverlayDocument, WrongTypesAndOutOfRangeNumbersTakeTheDefaults) {
  const auto entries = ParseOverlayDocument(QStringLiteral(
      R"({"dish":[{"valid":1,"center_x":"5","center_y":4294967296,"color":-2147483649,
                   "name":7,"price":"3","score":1e300},
                  {"valid":true,"center_x":12.0,"center_y":-3,"color":255,"name":"汤",
                   "price":2.5,"score":0.5},
                  {"center_x":12.5,"center_y":true},
                  7]})"));
  ASSERT_TRUE(entries);
  // The bare 7 counts as well: an element that is no object becomes an entry of defaults and is
  // not skipped.
  ASSERT_EQ(entries->size(), 4u);
  const TDishEntry& a = (*entries)[0];
  // Only a JSON true counts as valid; the number 1 does not.
  EXPECT_FALSE(a.valid);
  EXPECT_EQ(a.centerX, -1);
  EXPECT_EQ(a.centerY, -1);
  EXPECT_EQ(a.color, -1);
  EXPECT_TRUE(a.name.isEmpty());
  EXPECT_EQ(a.price, -1.0);
  EXPECT_EQ(a.score, -1.0);
  const TDishEntry& b = (*entries)[1];
  EXPECT_TRUE(b.valid);
  // 12.0 is a whole number and is taken as an int, whereas the 12.5 of the third element falls
  // back to -1 and is not rounded.
  EXPECT_EQ(b.centerX, 12);
  EXPECT_EQ(b.centerY, -3);
  EXPECT_EQ(b.color, 255);
  EXPECT_EQ(b.name, u"汤");
  EXPECT_EQ(b.price, 2.5);
  EXPECT_EQ(b.score, 0.5);
  EXPECT_EQ((*entries)[2].centerX, -1);
  EXPECT_EQ((*entries)[2].centerY, -1);
  EXPECT_EQ((*entries)[3].centerX, -1);
}

// ---- pixels ----

class OverlayPixels : public testing::Test {
 protected:
  // Starts from a fresh grey picture at each call, so a test may draw several documents. A failing
  // ASSERT leaves only this function, not the test that called it.
  void Draw(const QString& document) {
    picture = QImage(1024, 768, QImage::Format_RGB888);
    picture.fill(kGrey);
    ASSERT_TRUE(DrawDishLabels(document, picture));
  }
  // Hides the free At that builds an entry, which is why the test below writes ::At for that one.
  QColor At(int x, int y) const { return picture.pixelColor(x, y); }
  const QColor kGrey{90, 90, 90};
  QImage picture;
};

TEST_F(OverlayPixels, SquareTicksLeadLineAndLabel) {
  // 0x0000FF is red in the Windows colour order.
  Draw(QStringLiteral(
      R"({"dish":[{"valid":true,"center_x":300,"center_y":300,"color":255,"name":"红烧肉","price":12,"score":0.93}]})"));
  const QColor red(255, 0, 0), ticks(255, 210, 0), white(255, 255, 255);
  // The 92-pixel square about the centre, clear inside.
  EXPECT_EQ(At(300, 254), red);
  // 300 + 46 and 300 - 46 give the sides at 346 and 254.
  EXPECT_EQ(At(346, 300), red);
  EXPECT_EQ(At(300, 346), red);
  EXPECT_EQ(At(254, 300), red);
  EXPECT_EQ(At(300, 300 - 20), kGrey);
  // The ticks just outside its corners.
  EXPECT_EQ(At(252, 252), ticks);
  EXPECT_EQ(At(252, 257), ticks);
  EXPECT_EQ(At(348, 348), ticks);
  EXPECT_EQ(At(343, 348), ticks);
  // The label where the layout put it: white, with black text in it, and
  // the lead line from its right edge.
  TDishEntry e = ::At(300, 300, "红烧肉");
  // The entry must repeat the document's values, because the label's text and with it the box
  // depend on them. The box is then laid out with the real text measure, so no font size is
  // written into the test.
  e.valid = true;
  e.price = 12;
  e.score = 0.93;
  const TLabelRecord r = LayoutDishLabels({e}, picture.size(), MeasureLabelText)[0];
  EXPECT_EQ(r.text, QStringLiteral("红烧肉 0.93 [￥12.00]"));
  EXPECT_EQ(At(r.right - 3, r.bottom - 3), white);
  EXPECT_EQ(At(r.left + 2, r.top + 2), white);
  int dark = 0;
  for (int y = r.top; y < r.bottom; ++y) {
    // The grey ground has a lightness of 90 and so does not count as dark; only the text's own
    // pixels do.
    for (int x = r.left; x < r.right; ++x) dark += At(x, y).lightness() < 80 ? 1 : 0;
  }
  EXPECT_GT(dark, 100);
  // The lead line leaves the box at half its height. The region is in the upper left quadrant, so
  // its label stands to the left of it and the line runs from the right edge.
  const int m = (r.top + r.bottom) / 2;
  EXPECT_EQ(At(r.right + 25, m), white);
  // The label's corner frame, 3 outside the box.
  EXPECT_EQ(At(r.left - 3, r.top - 3), white);
  EXPECT_EQ(At(r.right + 3, r.bottom + 3), white);
}

TEST_F(OverlayPixels, AColourOutsideTheRangeDrawsBlack) {
  // 16777216 is 0x1000000, one above the largest 24-bit colour. The second document has no colour
  // at all, and its default of -1 is out of range as well.
  Draw(QStringLiteral(R"({"dish":[{"center_x":300,"center_y":300,"color":16777216}]})"));
  EXPECT_EQ(At(300, 254), QColor(0, 0, 0));
  Draw(QStringLiteral(R"({"dish":[{"center_x":300,"center_y":300}]})"));
  EXPECT_EQ(At(300, 254), QColor(0, 0, 0));
}

TEST_F(OverlayPixels, EveryRegionOnARealFrameGetsItsLabel) {
  QString doc = QStringLiteral(R"({"dish":[)");
  for (int i = 0; i < 12; ++i) {
    // A comma goes before each element but the first, as JSON allows none after the last.
    if (i) doc += u',';
    doc += QStringLiteral(R"({"valid":true,"center_x":%1,"center_y":%2,"color":%3,"name":"菜品%4","price":8.5,"score":0.91})")
               .arg(120 + (i % 4) * 260)
               .arg(150 + (i / 4) * 230)
               .arg(0x00FF00)
               .arg(i);
  }
  doc += u"]}";
  Draw(doc);
  // Each region's square shows in green, though labels of its neighbours
  // may cover part of it.
  for (int i = 0; i < 12; ++i) {
    // The same grid as in the document above: columns at 120, 380, 640 and 900, rows at 150, 380
    // and 610. Both places must change together.
    const int x = 120 + (i % 4) * 260;
    const int y = 150 + (i / 4) * 230;
    int green = 0;
    // 93 steps on four sides make 372 samples, the corners counted twice. Asking for more than 150
    // leaves room for labels that cover part of a side.
    for (int d = -46; d <= 46; ++d) {
      for (const QPoint p : {QPoint(x + d, y - 46), QPoint(x + d, y + 46), QPoint(x - 46, y + d),
                             QPoint(x + 46, y + d)}) {
        green += At(p.x(), p.y()) == QColor(0, 255, 0) ? 1 : 0;
      }
    }
    EXPECT_GT(green, 150) << i;
  }
}

}  // namespace

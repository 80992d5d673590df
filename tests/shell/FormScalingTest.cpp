/*
 * Checks the arithmetic that fits a form's design to a monitor. A table of monitor layouts is run
 * through CalcScaleFactors, and the factors it returns are then fed to ScaleBounds and
 * ScaleFontSize, whose results depend on the half-to-even rounding tested in its own table. The
 * corner frame and the round region are separate geometry helpers, checked by exact points and by
 * which pixels they contain. No form is shown here.
 */
#include "shell/FormScaling.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

TMonitorInfo Mon(int x, int y, int w, int h, bool primary) { return {QRect(x, y, w, h), primary}; }

// One row of the table: kind, monitors and context go into CalcScaleFactors, and x, y and font are
// the factors it must return.
struct FactorCase {
  const char* name;
  int kind;
  std::vector<TMonitorInfo> monitors;
  bool context;
  double x, y, font;
};
void PrintTo(const FactorCase& c, std::ostream* os) { *os << c.name; }

class Factors : public testing::TestWithParam<FactorCase> {};

}  // namespace

TEST_P(Factors, FromTheMonitorTheFormBelongsTo) {
  const FactorCase& c = GetParam();
  const TScaleFactors f = CalcScaleFactors(c.kind, c.monitors, c.context);
  EXPECT_DOUBLE_EQ(f.x, c.x);
  EXPECT_DOUBLE_EQ(f.y, c.y);
  EXPECT_DOUBLE_EQ(f.font, c.font);
}

// Kind 0 measures the primary against 1366 x 768. Kind 1 with a context and two monitors measures
// the other one against the design turned upright, so 1080 is divided by 768 and the font follows
// the y factor. Without a context the same display is divided by 1366 x 768 and the font follows
// x.
INSTANTIATE_TEST_SUITE_P(
    Cases, Factors,
    testing::Values(FactorCase{"FullHd",
                               0,
                               {Mon(0, 0, 1920, 1080, true)},
                               true,
                               1920 / 1366.0,
                               1080 / 768.0,
                               1920 / 1366.0},
                    FactorCase{"Design", 0, {Mon(0, 0, 1366, 768, true)}, true, 1, 1, 1},
                    // The primary is found wherever it is in the list.
                    FactorCase{"PrimarySecond",
                               0,
                               {Mon(1366, 0, 1080, 1920, false), Mon(0, 0, 1024, 768, true)},
                               true,
                               1024 / 1366.0,
                               1,
                               1024 / 1366.0},
                    FactorCase{"PortraitDisplay",
                               1,
                               {Mon(0, 0, 1366, 768, true), Mon(1366, 0, 1080, 1920, false)},
                               true,
                               1080 / 768.0,
                               1920 / 1366.0,
                               1920 / 1366.0},
                    FactorCase{"PortraitBeforeContext",
                               1,
                               {Mon(0, 0, 1366, 768, true), Mon(1366, 0, 1080, 1920, false)},
                               false,
                               1080 / 1366.0,
                               1920 / 768.0,
                               1080 / 1366.0},
                    FactorCase{
                        "DisplayOneMonitor", 1, {Mon(0, 0, 1920, 1080, true)}, true, 1, 1, 1},
                    FactorCase{"ThreeMonitors",
                               0,
                               {Mon(0, 0, 1920, 1080, true), Mon(1920, 0, 1080, 1920, false),
                                Mon(3000, 0, 1080, 1920, false)},
                               true,
                               1,
                               1,
                               1},
                    FactorCase{"KindTwo", 2, {Mon(0, 0, 1920, 1080, true)}, true, 1, 1, 1},
                    FactorCase{"NoPrimary", 0, {Mon(0, 0, 1920, 1080, false)}, true, 1, 1, 1}));

TEST(ScaleBounds, EdgesAreScaledAndRoundedHalfToEven) {
  // Edges are scaled, not sizes: x runs from 140.56 to 421.67, so 141 to 422, which gives the
  // width 281.
  const TScaleFactors f = CalcScaleFactors(0, {Mon(0, 0, 1920, 1080, true)}, true);
  // The bottom edge 80 x 1.40625 = 112.5 goes to 112, not 113.
  EXPECT_EQ(ScaleBounds(QRect(100, 50, 200, 30), f), QRect(141, 70, 281, 42));
  const TScaleFactors one;
  EXPECT_EQ(ScaleBounds(QRect(100, 50, 200, 30), one), QRect(100, 50, 200, 30));
  EXPECT_EQ(ScaleFontSize(10, f), 14);
  // Two halves that part ways: 13.5 goes up to the even 14, 12.5 down to the even 12.
  EXPECT_EQ(ScaleFontSize(12, TScaleFactors{1.0, 1.0, 1.125}), 14);  // 13.5
  EXPECT_EQ(ScaleFontSize(10, TScaleFactors{1.0, 1.0, 1.25}), 12);   // 12.5
}

TEST(ScaleBounds, RoundHalfEvenTable) {
  const std::vector<std::pair<double, int>> cases = {
      {0.5, 0}, {1.5, 2}, {2.5, 2}, {265.5, 266}, {112.5, 112}, {-0.5, 0}, {-1.5, -2}, {2.49, 2}};
  for (const auto& [in, out] : cases) EXPECT_EQ(RoundHalfEven(in), out) << in;
}

TEST(CornerFrame, FourBracketsAroundTheRectangle) {
  const auto lines = CornerFramePolylines(10, 20, 100, 50, 2);
  // The brackets run clockwise from the top left. Vectors of points are compared exactly, so both
  // their order and the one-pixel offsets count.
  const std::array<TCornerPolyline, 4> expected = {{
      {QPoint(9, 31), QPoint(9, 18), QPoint(20, 19)},
      {QPoint(99, 19), QPoint(111, 18), QPoint(111, 30)},
      {QPoint(111, 59), QPoint(111, 71), QPoint(99, 71)},
      {QPoint(19, 70), QPoint(9, 71), QPoint(9, 59)},
  }};
  EXPECT_EQ(lines, expected);
}

TEST(RoundRegion, CornersAreCutAndTheMiddleStays) {
  const QRegion r = RoundRegionFor(QRect(0, 0, 200, 100), 20, 20);
  EXPECT_TRUE(r.contains(QPoint(100, 50)));
  EXPECT_TRUE(r.contains(QPoint(100, 1)));
  EXPECT_TRUE(r.contains(QPoint(1, 50)));
  EXPECT_FALSE(r.contains(QPoint(0, 0)));
  EXPECT_FALSE(r.contains(QPoint(199, 99)));
  // One pixel in from the corner is still outside, so more than the corner pixel itself is cut.
  EXPECT_FALSE(r.contains(QPoint(1, 98)));
  EXPECT_TRUE(r.contains(QPoint(10, 10)));
}

#pragma once
// The arithmetic of fitting a screen designed at a fixed size to its
// monitor. Operator screens are designed at 1366 x 768 for the primary
// monitor, the customer display at 768 x 1366 for the second, portrait one.

#include <QPoint>
#include <QRect>
#include <QRegion>

#include <array>
#include <vector>

constexpr int kDesignWidth = 1366;
constexpr int kDesignHeight = 768;

// A monitor as the desktop lists it.
struct TMonitorInfo {
  QRect geometry;
  bool primary = false;
};

struct TScaleFactors {
  double x = 1.0;
  double y = 1.0;
  // Fonts follow the smaller of the two, so that text never outgrows its
  // control.
  double font = 1.0;
};

// Screen kind 0: the primary monitor against 1366 x 768. Kind 1: with two
// monitors the first that is not primary, against 768 x 1366 once the
// run-time context exists (1366 x 768 before); with one monitor 1.0. Kind 2
// or more, or a monitor count other than 1 or 2: 1.0.
TScaleFactors CalcScaleFactors(int screenKind, const std::vector<TMonitorInfo>& monitors,
                               bool runContextExists);

// To the nearest integer, halves to the even neighbour.
int RoundHalfEven(double value);

// A control's bounds scaled from its saved left, top, right and bottom:
// the edges are scaled and rounded, so neighbouring controls stay flush.
QRect ScaleBounds(const QRect& saved, const TScaleFactors& f);
int ScaleFontSize(int size, const TScaleFactors& f);

// The four corner brackets drawn around a rectangle (left a, top b, width
// w, height h) with a pen of the given width, each three points.
using TCornerPolyline = std::array<QPoint, 3>;
std::array<TCornerPolyline, 4> CornerFramePolylines(int a, int b, int w, int h, int penWidth);

// The area of a rectangle with rounded corners, whose corner ellipses are
// rx wide and ry high.
QRegion RoundRegionFor(const QRect& rect, int rx, int ry);

/*
 * Calculates how a fixed design fits a monitor, and the shapes of corner brackets and rounded
 * areas. CalcScaleFactors yields the factors that ScaleBounds and ScaleFontSize apply, both
 * rounding through RoundHalfEven. Nothing here touches a widget or keeps state between calls.
 */
#include "shell/FormScaling.h"

#include <QPainterPath>
#include <QPolygon>

#include <algorithm>
#include <cfenv>
#include <cmath>

// 2.5 gives 2 and 3.5 gives 4. The caller's rounding mode is put back before returning.
int RoundHalfEven(double value) {
  // nearbyint rounds by the current mode, which is to-nearest-even unless
  // someone changed it; say so rather than rely on it.
  const int mode = std::fegetround();
  std::fesetround(FE_TONEAREST);
  const double r = std::nearbyint(value);
  std::fesetround(mode);
  return static_cast<int>(r);
}

// Each early return hands back the defaults of 1.0, which leaves a form at its design size. A 1920
// x 1080 primary monitor gives x 1.4056 and y 1.40625, so fonts take 1.4056.
TScaleFactors CalcScaleFactors(int screenKind, const std::vector<TMonitorInfo>& monitors,
                               bool runContextExists) {
  TScaleFactors f;
  const size_t count = monitors.size();
  if (screenKind >= 2 || count < 1 || count > 2) return f;
  if (screenKind == 0) {
    const auto it = std::find_if(monitors.begin(), monitors.end(),
                                 [](const TMonitorInfo& m) { return m.primary; });
    if (it == monitors.end()) return f;
    f.x = it->geometry.width() / double(kDesignWidth);
    f.y = it->geometry.height() / double(kDesignHeight);
  } else if (count == 2) {
    const auto it = std::find_if(monitors.begin(), monitors.end(),
                                 [](const TMonitorInfo& m) { return !m.primary; });
    if (it == monitors.end()) return f;
    // The portrait design applies once the context exists: a form shown
    // before it (the splash) is a landscape one wherever it is.
    const int w = runContextExists ? kDesignHeight : kDesignWidth;
    const int h = runContextExists ? kDesignWidth : kDesignHeight;
    // A 1080 x 1920 monitor gives 1.40625 and 1.4056 with the context, but 0.79 and 2.5 without
    // it.
    f.x = it->geometry.width() / double(w);
    f.y = it->geometry.height() / double(h);
  }
  f.font = f.y < f.x ? f.y : f.x;
  return f;
}

// At a factor of 1.5, controls at 0 and 1, each 1 wide, become 0 to 2 and 2 to 3: the widths
// differ, but no gap opens.
QRect ScaleBounds(const QRect& saved, const TScaleFactors& f) {
  const int left = RoundHalfEven(saved.x() * f.x);
  const int top = RoundHalfEven(saved.y() * f.y);
  const int right = RoundHalfEven((saved.x() + saved.width()) * f.x);
  const int bottom = RoundHalfEven((saved.y() + saved.height()) * f.y);
  return QRect(left, top, right - left, bottom - top);
}

int ScaleFontSize(int size, const TScaleFactors& f) { return RoundHalfEven(size * f.font); }

// Goes clockwise from the top left; the middle point of each bracket is its corner.
std::array<TCornerPolyline, 4> CornerFramePolylines(int a, int b, int w, int h, int p) {
  const int r = a + w;
  const int s = b + h;
  return {{
      {QPoint(a - p + 1, b + 11), QPoint(a - p + 1, b - p), QPoint(a + 10, b - p + 1)},
      {QPoint(r - 11, b - p + 1), QPoint(r + 1, b - p), QPoint(r + 1, b + 10)},
      {QPoint(r + 1, s - 11), QPoint(r + 1, s + 1), QPoint(r - 11, s + 1)},
      {QPoint(a - p + 11, s), QPoint(a - p + 1, s + 1), QPoint(a - p + 1, s - 11)},
  }};
}

QRegion RoundRegionFor(const QRect& rect, int rx, int ry) {
  QPainterPath path;
  // addRoundedRect takes radii, so an ellipse 20 wide is passed as 10.
  path.addRoundedRect(QRectF(rect), rx / 2.0, ry / 2.0);
  return QRegion(path.toFillPolygon().toPolygon());
}

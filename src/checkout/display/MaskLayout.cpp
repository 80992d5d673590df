/*
 * Works out where the payment mask and its parts go, from values alone and without touching a
 * widget. A mode number picks a row of settings, whose tray flag then decides the mask's height.
 */
#include "checkout/display/MaskLayout.h"

std::optional<TMaskMode> MaskModeFor(int mode) {
  switch (mode) {
    case 0:
      return TMaskMode{true, true, 0, 200};
    case 1:
      return TMaskMode{false, false, 1, 220};
    case 2:
      return TMaskMode{false, true, 2, 200};
    default:
      return std::nullopt;
  }
}

QRect MaskGeometry(const TMaskMode& mode, const QRect& videoPanel, const QPoint& videoWindowPos,
                   const QRect& trayPanel) {
  const int left = videoPanel.left() + videoWindowPos.x();
  const int top = videoPanel.top() + videoWindowPos.y();
  // With the camera panel at top 100 and the tray panel at top 420, 180 high, the height is 420 +
  // 180 - 100 = 500. QRect::bottom() would give one less than top plus height.
  const int height = mode.overTrayArea ? trayPanel.top() + trayPanel.height() - videoPanel.top()
                                       : videoPanel.height();
  return QRect(left, top, videoPanel.width(), height);
}

QPoint CentredPanel(const QSize& mask, const QSize& panel) {
  return QPoint((mask.width() - panel.width()) / 2, (mask.height() - panel.height()) / 2);
}

std::array<TFaceCorner, 4> FaceCornerPolylines(int l, int t, int r, int b) {
  constexpr int L = 16;
  return {{
      {QPoint(l - 1, t + L + 1), QPoint(l - 1, t - 2), QPoint(l + L, t - 1)},
      {QPoint(r - L - 1, t - 1), QPoint(r + 1, t - 2), QPoint(r + 1, t + L)},
      {QPoint(r + 1, b - L - 1), QPoint(r + 1, b + 1), QPoint(r - L - 1, b + 1)},
      {QPoint(l + L - 1, b), QPoint(l - 1, b + 1), QPoint(l - 1, b - L - 1)},
  }};
}

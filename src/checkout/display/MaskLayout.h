#pragma once
// The payment mask's geometry and modes, and the corner brackets the face
// recognition draws on it, as plain arithmetic.

#include <QColor>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <array>
#include <optional>

// One row of the mode table.
struct TMaskMode {
  // The black background lets the camera picture through: only what is
  // drawn shows.
  bool transparentBlack = false;
  // Down to the bottom of the tray picture area, or the camera area only.
  bool overTrayArea = true;
  // 0 none, 1 the face panel, 2 the result panel.
  int panel = 0;
  int alpha = 200;
};
// Modes 0 (transparent), 1 (face) and 2 (result); nothing for other values.
std::optional<TMaskMode> MaskModeFor(int mode);

// The mask's place and size, in the coordinates the three rectangles are
// given in: from the video window's corner inside the camera panel, as wide
// as the panel, as high as the camera panel or down to the tray panel's
// bottom.
QRect MaskGeometry(const TMaskMode& mode, const QRect& videoPanel, const QPoint& videoWindowPos,
                   const QRect& trayPanel);

// A panel centred in the mask (each offset truncated).
QPoint CentredPanel(const QSize& mask, const QSize& panel);

// The four corner brackets around a face box (left, top, right, bottom),
// each one path of three points, with arms of 16.
using TFaceCorner = std::array<QPoint, 3>;
std::array<TFaceCorner, 4> FaceCornerPolylines(int left, int top, int right, int bottom);

#pragma once
// The recognition overlay on the camera picture of the tray: around the
// centre of each region a square in the region's colour with corner ticks,
// and a white label with the dish name, the score and, for a recognised
// dish, the price, joined to the square by a lead line. The checkout
// describes the regions as the overlay document:
//
//   {"dish": [{"valid": true, "center_x": 300, "center_y": 200,
//              "color": 255, "name": "红烧肉", "price": 12.0, "score": 0.93}]}
//
// Labels are laid out per quadrant of the picture and stacked so that those
// of one quadrant do not cover each other. The layout is a plain function
// with the text measure handed in, so that it is tested without fonts.

#include <QImage>
#include <QSize>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

// One region of the document; a member that is missing or of the wrong
// type keeps its default.
struct TDishEntry {
  bool valid = false;
  int centerX = -1;
  int centerY = -1;
  // A Windows colour value, 0x00BBGGRR; outside 0..0xFFFFFF it draws black.
  int color = -1;
  QString name;
  double price = -1.0;
  double score = -1.0;
};

// The regions, or nothing when the text is empty, not JSON, or has no array
// "dish".
std::optional<std::vector<TDishEntry>> ParseOverlayDocument(const QString& text);

// "鱼 0.90 [￥12.00]" for a recognised dish, "鱼 0.90" otherwise, cut to
// 200 bytes of code page 936 on a whole character.
QString DishLabelText(const TDishEntry& entry);

// The size of a text in the label font.
using TTextMeasure = std::function<QSize(const QString& text)>;

struct TLabelRecord {
  QString text;
  int color = -1;
  uint8_t quadrant = 0;
  int centerX = -1;
  int centerY = -1;
  int left = 0, top = 0, right = 0, bottom = 0;
  // The centre lies on the picture, so square and label are drawn; a record
  // off the picture still took its place in the stack.
  bool onPicture = false;
};

// The label boxes, in drawing order (quadrant by quadrant, each stacked),
// for a picture of that size: the quadrants split at its middle, and every
// drawn box lies on it (a text wider than the picture is cut to fit).
std::vector<TLabelRecord> LayoutDishLabels(const std::vector<TDishEntry>& entries,
                                           const QSize& picture, const TTextMeasure& measure);

// Draws the document on the picture. False, the picture unchanged, when the
// text is empty, the picture is null, or the document does not read; true
// otherwise, also for an empty "dish" (nothing drawn).
bool DrawDishLabels(const QString& overlayText, QImage& picture);

// The label font ("微软雅黑", 20) measured on a picture.
QSize MeasureLabelText(const QString& text);

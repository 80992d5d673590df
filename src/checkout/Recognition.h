#pragma once
// Reading the engine's callbacks: the tray notice ("/plate") and the
// recognition result ("/discern"), and the overlay document the result
// becomes. Values come as the engine writes them; Booleans are true or false
// only, numbers a number or numeric text, and anything else takes the
// member's default.

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

// Windows colour value: red in the lowest byte, blue in the third.
constexpr uint32_t ColorRef(uint32_t red, uint32_t green, uint32_t blue) {
  return red | (green << 8) | (blue << 16);
}

// The plate_status of a tray notice (empty when missing); nothing when the
// text is not a JSON object.
std::optional<QString> ReadPlateStatus(const QString& body);

// The body of a result as it is kept: every CR LF followed by two blanks
// removed, then every blank.
QString CleanDiscernBody(const QString& body);

struct TRegion {
  // The region has a candidate list ("top"); one without is skipped.
  bool hasTop = false;
  // x, y, w and h are finite numbers within -1..2; a region whose geometry
  // cannot be placed is unrecognised and gets no box.
  bool placed = false;
  bool recognised = false;
  bool reliable = false;
  QString foodUuid;  // "000000" when not recognised
  QString name;      // "未知" when not recognised
  double price = 0;
  double score = 0;  // the best candidate's
  uint32_t color = 0;
  int left = 0, top = 0, right = 0, bottom = 0;
  int centerX = 0, centerY = 0;
};

struct TRecognition {
  // A JSON object with "results".
  bool readable = false;
  bool dishMode = false;
  std::vector<TRegion> regions;  // only those with a candidate list
};

// Reads a result against a picture of width x height pixels; a region is
// recognised at a best score of `threshold` or more.
TRecognition ReadRecognition(const QString& text, int width, int height, double threshold);

// {"dish":[{valid, center_x, center_y, color, name, price, score}, ...]}, one
// entry per placed region, in order.
QString OverlayDocument(const TRecognition& recognition);

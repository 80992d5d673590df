/*
 * Turns the overlay JSON into label boxes and paints them on the picture. DrawDishLabels parses
 * the text, lays out all labels, then draws those whose centre is on the picture onto a working
 * image. The layout has two passes: each entry first gets a quadrant and a box beside its centre,
 * then each quadrant is sorted by top and its boxes are pushed apart. Measuring and drawing must
 * use the same font, so both take it from LabelFont; the padding in LabelSize and the text offset
 * in DrawLabel also belong together.
 */
#include "checkout/display/DrawLineAndText.h"

#include "Public/Money.h"
#include "checkout/display/DataSort.h"
#include "checkout/display/DisplayFonts.h"
#include "platform/Gbk.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPolygon>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace {

using nlohmann::json;

constexpr qsizetype kLabelBytes = 200;
constexpr int kLabelFontSize = 20;
// The design's margins from the picture's edges.
constexpr int kNearEdge = 8;
constexpr int kFarEdge = 6;
constexpr int kGap = 8;
// Money holds four decimals in 63 bits; a price or score beyond this is
// nonsense from the engine, not a figure to print.
constexpr double kMaxFigure = 1e12;
constexpr int kFarOff = 1 << 20;

// Reads a whole number that fits int; a missing key, another type or a value out of range gives
// nothing, and ReadEntry then falls back to -1. 300 and 300.0 both read as 300, while 300.5 and
// 4294967295 count as missing.
std::optional<int> IntMember(const json& entry, const char* key) {
  const auto it = entry.find(key);
  if (it == entry.end()) return std::nullopt;
  if (it->is_number_integer()) {
    // Signed or unsigned; anything outside int counts as missing.
    if (it->is_number_unsigned()) {
      const auto v = it->get<uint64_t>();
      if (v > static_cast<uint64_t>(std::numeric_limits<int>::max())) return std::nullopt;
      return static_cast<int>(v);
    }
    const auto v = it->get<int64_t>();
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) {
      return std::nullopt;
    }
    return static_cast<int>(v);
  }
  if (it->is_number_float()) {
    // A whole number written with a fraction of zero.
    const double v = it->get<double>();
    if (!std::isfinite(v) || v != std::trunc(v) || v < std::numeric_limits<int>::min() ||
        v > std::numeric_limits<int>::max()) {
      return std::nullopt;
    }
    return static_cast<int>(v);
  }
  return std::nullopt;
}

std::optional<double> FigureMember(const json& entry, const char* key) {
  const auto it = entry.find(key);
  if (it == entry.end() || !it->is_number()) return std::nullopt;
  const double v = it->get<double>();
  if (!std::isfinite(v) || std::fabs(v) > kMaxFigure) return std::nullopt;
  return v;
}

// An entry that is not an object still comes back with its defaults: the centre (-1, -1) lies off
// the picture, so it is not drawn but keeps a place in the stack of quadrant 0.
TDishEntry ReadEntry(const json& entry) {
  TDishEntry e;
  if (!entry.is_object()) return e;
  if (const auto it = entry.find("valid"); it != entry.end() && it->is_boolean()) {
    e.valid = it->get<bool>();
  }
  e.centerX = IntMember(entry, "center_x").value_or(-1);
  e.centerY = IntMember(entry, "center_y").value_or(-1);
  e.color = IntMember(entry, "color").value_or(-1);
  if (const auto it = entry.find("name"); it != entry.end() && it->is_string()) {
    e.name = QString::fromStdString(it->get<std::string>());
  }
  e.price = FigureMember(entry, "price").value_or(-1.0);
  e.score = FigureMember(entry, "score").value_or(-1.0);
  return e;
}

QString Figure(double value) { return Money::FromDouble(value).Format2(); }

// The lowest byte is red, the reverse of QColor's hex form: 255 gives pure red, 0xFF0000 pure
// blue.
QColor RegionColour(int color) {
  if (color < 0 || color > 0xFFFFFF) return Qt::black;
  return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
}

struct Measured {
  int w = 0;
  int h = 0;
};

// The box has 5 pixels of padding on each side. The width rounds down and the height up to an even
// number: a text of 151 by 27 gives 160 by 38.
Measured LabelSize(const TTextMeasure& measure, const QString& text) {
  const QSize s = measure(text);
  // Even widths and heights keep the label's text centred in its frame.
  return {(s.width() / 2) * 2 + 10, 2 * ((s.height() + 1) / 2) + 10};
}

// Cuts characters off the end until the label box (w, plus the 2 of the
// right-hand quadrants) fits between the margins.
QString FitWidth(const TTextMeasure& measure, QString text, int pictureWidth) {
  // For a picture 640 wide the room is 640 - 8 - 6 - 2 = 624. The loop also ends on an empty text,
  // so a picture narrower than the padding cannot hang it.
  const int room = pictureWidth - kNearEdge - kFarEdge - 2;
  while (!text.isEmpty() && LabelSize(measure, text).w > room) {
    text.chop(text.size() >= 2 && text.back().isLowSurrogate() ? 2 : 1);
  }
  return text;
}

// A box that stacking pushed past an edge goes back onto the picture: it
// keeps its size and lands on the design's margin of that edge.
void MoveOntoPicture(TLabelRecord& r, const QSize& picture) {
  // With a width of 640, a right edge of 660 shifts by 660 - 634 = 26. The left edge is tested
  // after the right one, so a box too wide for both ends up on the left margin; bottom and top
  // follow the same order.
  if (r.right > picture.width()) {
    const int shift = r.right - (picture.width() - kFarEdge);
    r.left -= shift;
    r.right -= shift;
  }
  if (r.left < 0) {
    const int shift = kNearEdge - r.left;
    r.left += shift;
    r.right += shift;
  }
  if (r.bottom > picture.height()) {
    const int shift = r.bottom - (picture.height() - kFarEdge);
    r.top -= shift;
    r.bottom -= shift;
  }
  if (r.top < 0) {
    const int shift = kNearEdge - r.top;
    r.top += shift;
    r.bottom += shift;
  }
}

void Polyline(QPainter& p, std::initializer_list<QPoint> points) {
  const QPolygon line(points);
  p.drawPolyline(line);
}

// Paints one record in a fixed order, later parts covering earlier ones: square, corner ticks,
// lead line, centre dot, white box, frame corners, text. Pen and font are set anew for each label;
// only the brush is put back at the end.
void DrawLabel(QPainter& p, const TLabelRecord& r, const QFont& font, int ascent) {
  const int X = r.centerX;
  const int Y = r.centerY;
  const int L = r.left, T = r.top, R = r.right, B = r.bottom;
  const QBrush savedBrush = p.brush();

  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(RegionColour(r.color), 2));
  Polyline(p, {{X - 46, Y - 46}, {X + 46, Y - 46}, {X + 46, Y + 46}, {X - 46, Y + 46}, {X - 46, Y - 46}});

  p.setPen(QPen(QColor(255, 210, 0), 2));
  p.setBrush(Qt::SolidPattern);
  Polyline(p, {{X - 48, Y - 40}, {X - 48, Y - 48}, {X - 40, Y - 48}});
  Polyline(p, {{X + 40, Y - 48}, {X + 48, Y - 48}, {X + 48, Y - 40}});
  Polyline(p, {{X + 48, Y + 40}, {X + 48, Y + 48}, {X + 40, Y + 48}});
  Polyline(p, {{X - 40, Y + 48}, {X - 48, Y + 48}, {X - 48, Y + 40}});

  p.setFont(font);
  p.setPen(QPen(Qt::white, 2));
  const int m = (T + B) / 2;
  // Even quadrants are the left half, where the box goes to the left of the centre if there is
  // room, so the line starts from its right edge; in the right half it starts from the left edge.
  if (r.quadrant == 0 || r.quadrant == 2) {
    Polyline(p, {{R + 10, m}, {R + 40, m}, {X, Y}});
  } else {
    Polyline(p, {{L - 10, m}, {L - 40, m}, {X, Y}});
  }

  p.setBrush(Qt::white);
  p.drawEllipse(QRect(X, Y, 2, 2));

  p.fillRect(QRect(QPoint(L, T), QPoint(R - 1, B - 1)), Qt::white);

  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(Qt::white, 2));
  const int x1 = L - 2, y1 = T - 2, x2 = R + 2, y2 = B + 2;
  Polyline(p, {{x1 - 1, y1 + 11}, {x1 - 1, y1 - 2}, {x1 + 10, y1 - 1}});
  Polyline(p, {{x2 - 11, y1 - 1}, {x2 + 1, y1 - 2}, {x2 + 1, y1 + 10}});
  Polyline(p, {{x2 + 1, y2 - 11}, {x2 + 1, y2 + 1}, {x2 - 11, y2 + 1}});
  Polyline(p, {{x1 + 9, y2}, {x1 - 1, y2 + 1}, {x1 - 1, y2 - 11}});

  p.setPen(Qt::black);
  // drawText takes the baseline, so adding the ascent puts the top of the text 5 pixels inside the
  // box, as LabelSize counted.
  p.drawText(QPoint(L + 5, T + 5 + ascent), r.text);

  p.setBrush(savedBrush);
}

QFont LabelFont() { return DesignFont(kLabelFontSize); }

}  // namespace

std::optional<std::vector<TDishEntry>> ParseOverlayDocument(const QString& text) {
  if (text.isEmpty()) return std::nullopt;
  const json doc = json::parse(text.toStdString(), nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
  const auto it = doc.find("dish");
  if (it == doc.end() || !it->is_array()) return std::nullopt;
  std::vector<TDishEntry> entries;
  entries.reserve(it->size());
  for (const json& entry : *it) entries.push_back(ReadEntry(entry));
  return entries;
}

QString DishLabelText(const TDishEntry& e) {
  // The multi-argument arg fills all places in one pass, so a dish name holding "%2" is printed as
  // it is.
  QString text = e.valid ? QStringLiteral("%1 %2 [￥%3]").arg(e.name, Figure(e.score), Figure(e.price))
                         : QStringLiteral("%1 %2").arg(e.name, Figure(e.score));
  return platform::GbkDecode(platform::GbkCut(text, kLabelBytes));
}

std::vector<TLabelRecord> LayoutDishLabels(const std::vector<TDishEntry>& entries,
                                           const QSize& picture, const TTextMeasure& measure) {
  const int W = picture.width();
  const int H = picture.height();
  std::array<std::vector<TLabelRecord>, 4> records;
  std::array<std::vector<int>, 4> tops;
  int h = 0;
  for (const TDishEntry& e : entries) {
    TLabelRecord r;
    r.text = FitWidth(measure, DishLabelText(e), W);
    r.color = e.color;
    r.centerX = e.centerX;
    r.centerY = e.centerY;
    const bool right = e.centerX >= W / 2;
    const bool lower = e.centerY >= H / 2;
    // Bit 1 is the lower half, bit 0 the right half; a centre exactly on the middle counts as
    // lower or right.
    r.quadrant = static_cast<uint8_t>((lower ? 2 : 0) + (right ? 1 : 0));
    const Measured size = LabelSize(measure, r.text);
    const int w = size.w;
    h = size.h;
    // A centre far off the picture is placed as if it were a million pixels
    // out: it is not drawn either way, stacks the same, and the arithmetic
    // stays within int.
    const int cx = std::clamp(e.centerX, -kFarOff, kFarOff);
    const int cy = std::clamp(e.centerY, -kFarOff, kFarOff);
    // On a 640 by 480 picture, centre (300, 200) with a box of 160 by 38 gives right 228 and left
    // 68, then top 200 - 90 - 19 = 91 and bottom 131.
    if (!right) {
      r.right = cx - 72;
      r.left = r.right - w;
      if (!lower) {
        if (r.left < 0) {
          r.left = kNearEdge;
          r.right = kNearEdge + w;
        }
      } else {
        if (r.left < 0) r.left = kNearEdge;
        r.right = r.left + w + 2;
      }
    } else {
      r.left = cx + 62;
      r.right = r.left + w + 2;
      if (r.right > W) {
        r.right = W - kFarEdge;
        r.left = r.right - w - 2;
      }
    }
    if (!lower) {
      r.top = cy - 90 - h / 2;
      if (r.top < 0) r.top = kNearEdge;
      r.bottom = r.top + h + 2;
    } else {
      r.top = cy + 90 - h / 2;
      r.bottom = r.top + h + 2;
      if (r.bottom > H) {
        r.bottom = H - kFarEdge;
        r.top = r.bottom - h - 2;
      }
    }
    // Tests the entry's own centre, not the clamped one; a centre on the border still counts as on
    // the picture.
    r.onPicture = e.centerX >= 0 && e.centerX <= W && e.centerY >= 0 && e.centerY <= H;
    tops[r.quadrant].push_back(r.top);
    records[r.quadrant].push_back(std::move(r));
  }

  // Every label of the document has the same font, so the last one's height
  // stands for all.
  std::vector<TLabelRecord> order;
  order.reserve(entries.size());
  for (int q = 0; q < 4; ++q) {
    std::vector<int>& sorted = tops[q];
    const bool upper = q < 2;
    // The upper quadrants stack downwards and need their tops rising; the lower ones stack upwards
    // and need them falling.
    SortIntArray(sorted, static_cast<int>(sorted.size()) - 1, !upper);
    std::vector<bool> drawn(records[q].size(), false);
    int previous = -1;
    const size_t first = order.size();
    for (int t : sorted) {
      for (size_t i = 0; i < records[q].size(); ++i) {
        TLabelRecord& r = records[q][i];
        // Equal tops are all placed on the first pass of that value: two upper labels at 100 with
        // h 38 end at 100 and 146. The drawn flag makes later passes skip them, even when a moved
        // top happens to equal a later value.
        if (drawn[i] || r.top != t) continue;
        if (upper) {
          if (previous > 0 && r.top - previous < h + kGap) {
            r.top = previous + h + kGap;
            r.bottom = previous + 2 * h + kGap;
          }
        } else if (previous > 0 && previous - r.top < h + kGap) {
          r.top = previous - h - kGap;
          r.bottom = previous - kGap;
        }
        previous = r.top;
        drawn[i] = true;
        order.push_back(r);
      }
    }
    // Runs on the copies in order once the quadrant is stacked, so the distances above are worked
    // out from positions not yet moved back.
    for (size_t i = first; i < order.size(); ++i) MoveOntoPicture(order[i], picture);
  }
  return order;
}

QSize MeasureLabelText(const QString& text) {
  const QFont font = LabelFont();
  const QFontMetrics metrics(font);
  return QSize(metrics.horizontalAdvance(text), metrics.height());
}

bool DrawDishLabels(const QString& overlayText, QImage& picture) {
  if (overlayText.isEmpty() || picture.isNull()) return false;
  const auto entries = ParseOverlayDocument(overlayText);
  if (!entries) return false;
  if (entries->empty()) return true;
  const std::vector<TLabelRecord> labels =
      LayoutDishLabels(*entries, picture.size(), MeasureLabelText);
  // Painting goes to a 32-bit image, since QPainter cannot draw on indexed ones, and the result
  // returns to the picture's own format.
  QImage work = picture.convertToFormat(picture.hasAlphaChannel()
                                            ? QImage::Format_ARGB32_Premultiplied
                                            : QImage::Format_RGB32);
  {
    QPainter painter(&work);
    painter.setRenderHint(QPainter::Antialiasing, false);
    const QFont font = LabelFont();
    const int ascent = QFontMetrics(font).ascent();
    for (const TLabelRecord& r : labels) {
      if (r.onPicture) DrawLabel(painter, r, font, ascent);
    }
  }
  picture = work.convertToFormat(picture.format());
  return true;
}

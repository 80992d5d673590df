/*
 * Paints a button in one of two layouts, an icon with its caption at the side or a rounded tile
 * with the caption near the bottom. Setting the picture also prepares its faded copy, so painting
 * only picks one of the two by the enabled state. Mouse enter and leave record the hover state and
 * ask for a repaint, which lays a light tint over an enabled button.
 */
#include "shell/menu/PngButton.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>

namespace {

QPixmap Faded(const QPixmap& picture) {
  if (picture.isNull()) return {};
  // This format gives one 32-bit QRgb per pixel with colour not multiplied by alpha, which the
  // cast and the qRgba write below rely on.
  QImage gray = picture.toImage().convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < gray.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(gray.scanLine(y));
    for (int x = 0; x < gray.width(); ++x) {
      // Squeezes the grey into the light range 150 to 235: black gives 150, white 150 + 85. The
      // blue tinge of 6 then reaches 241 at most, within a byte.
      const int v = 150 + qGray(line[x]) / 3;
      line[x] = qRgba(v, v, v + 6, qAlpha(line[x]));
    }
  }
  return QPixmap::fromImage(gray);
}

}  // namespace

TPngButton::TPngButton(QWidget* parent) : QAbstractButton(parent) {
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::NoFocus);
  setAttribute(Qt::WA_Hover);
}

void TPngButton::SetPicture(const QPixmap& picture) {
  picture_ = picture;
  faded_ = Faded(picture);
  update();
}

void TPngButton::enterEvent(QEnterEvent* event) {
  hover_ = true;
  update();
  QAbstractButton::enterEvent(event);
}

void TPngButton::leaveEvent(QEvent* event) {
  hover_ = false;
  update();
  QAbstractButton::leaveEvent(event);
}

void TPngButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  const bool on = isEnabled();
  // Half a pixel in on each side, so the smoothed edge is not cut off at the widget's border.
  const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  const QPointF shift = isDown() ? QPointF(1, 1) : QPointF(0, 0);
  const QPixmap& picture = on ? picture_ : faded_;
  QFont font = p.font();

  if (beside_) {
    // Header button: icon on the left, caption to its right.
    if (on && (hover_ || isDown())) {
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(255, 255, 255, isDown() ? 70 : 40));
      p.drawRoundedRect(area, 8, 8);
    }
    // Leaves 8 pixels above and below the icon. At height 48 the icon is 32 wide, the text 19
    // pixels high, and the caption starts at 46 and ends 4 short of the right edge.
    const int side = height() - 16;
    if (!picture.isNull())
      p.drawPixmap(QRectF(QPointF(8, 8) + shift, QSizeF(side, side)), picture,
                   QRectF(picture.rect()));
    font.setPixelSize(qMax(12, height() * 2 / 5));
    p.setFont(font);
    p.setPen(on ? QColor(Qt::white) : QColor(190, 200, 215));
    p.drawText(QRectF(side + 14, 0, width() - side - 18, height()).translated(shift),
               Qt::AlignVCenter | Qt::AlignLeft, text());
    return;
  }

  // Menu tile.
  QPainterPath tile;
  tile.addRoundedRect(area.translated(shift), 14, 14);
  if (picture.isNull()) {
    p.fillPath(tile, on ? QColor(0x2f, 0x6f, 0xc4) : QColor(0xc9, 0xd0, 0xda));
  } else {
    // The clip rounds the picture's corners; restoring drops it before the tints and caption are
    // drawn.
    p.save();
    p.setClipPath(tile);
    p.drawPixmap(QRectF(rect()).translated(shift), picture, QRectF(picture.rect()));
    p.restore();
  }
  if (on && hover_ && !isDown()) p.fillPath(tile, QColor(255, 255, 255, 28));
  if (isDown()) p.fillPath(tile, QColor(0, 0, 0, 30));

  font.setPixelSize(qMax(12, height() / 8));
  font.setBold(true);
  p.setFont(font);
  // For a tile 160 high the caption band runs from 112 to about 154, with text of 20 pixels.
  const QRectF caption(0, height() * 0.70, width(), height() * 0.26);
  p.setPen(on ? QColor(Qt::white) : QColor(0x5f, 0x6b, 0x7a));
  p.drawText(caption.translated(shift), Qt::AlignCenter, text());
}

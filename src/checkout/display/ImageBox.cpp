/*
 * Paints one picture in layers: the background colour, the picture placed as the mode says, then
 * the caller's own drawing on top. The setters store a value and call update(), so several changes
 * before the next paint event cost a single paint.
 */
#include "checkout/display/ImageBox.h"

#include <QPainter>

TImageBox::TImageBox(QWidget* parent, Mode mode) : QWidget(parent), FMode(mode) {
  setFocusPolicy(Qt::NoFocus);
}

void TImageBox::SetPicture(const QImage& picture) {
  FPicture = picture;
  update();
}

void TImageBox::SetMode(Mode mode) {
  FMode = mode;
  update();
}

void TImageBox::SetBackground(const QColor& colour) {
  FBackground = colour;
  update();
}

void TImageBox::SetOverPaint(std::function<void(QPainter&)> paint) {
  FOverPaint = std::move(paint);
  update();
}

void TImageBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (FBackground.isValid()) painter.fillRect(rect(), FBackground);
  if (!FPicture.isNull()) {
    switch (FMode) {
      case Mode::Stretch:
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(rect(), FPicture);
        break;
      case Mode::Center:
        // A picture larger than the control gets a negative offset and is cut evenly: 140 wide in
        // a control of 100, it starts at -20.
        painter.drawImage(QPoint((width() - FPicture.width()) / 2,
                                 (height() - FPicture.height()) / 2),
                          FPicture);
        break;
      case Mode::Fit: {
        // A 400x200 picture in a 200x200 control becomes 200x100 and is drawn at (0, 50); the
        // strips left over keep the background.
        const QSize size = FPicture.size().scaled(this->size(), Qt::KeepAspectRatio);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2),
                                size),
                          FPicture);
        break;
      }
    }
  }
  // Runs without a picture too.
  if (FOverPaint) FOverPaint(painter);
}

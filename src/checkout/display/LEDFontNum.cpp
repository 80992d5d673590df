/*
 * Keeps the properties of an LED text and repaints the control when one changes; PaintLed does the
 * drawing. The setters drop a value equal to the present one, and those for the cell's sizes also
 * refuse, without telling the caller, values the segments do not fit. Changes that affect the
 * measurements go through Changed, which may resize before it repaints.
 */
#include "checkout/display/LEDFontNum.h"

#include <QPainter>

TLEDFontNum::TLEDFontNum(QWidget* parent) : QWidget(parent) {
  resize(47, 38);
  setFocusPolicy(Qt::NoFocus);
  // Qt then does not erase the area before a paint, so PaintLed has to fill all of it.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void TLEDFontNum::Changed() {
  if (FProps.autoSize) {
    const QSize fitted = LedFittedSize(FProps);
    if (fitted.width() != width()) resize(fitted);
  }
  update();
}

void TLEDFontNum::SetOffSetX(int value) {
  if (value == FProps.offsetX) return;
  FProps.offsetX = value;
  Changed();
}

void TLEDFontNum::SetOffSetY(int value) {
  if (value == FProps.offsetY) return;
  FProps.offsetY = value;
  Changed();
}

void TLEDFontNum::SetWordWidth(int value) {
  if (value == FProps.wordWidth || value <= 2 * FProps.thick) return;
  FProps.wordWidth = value;
  Changed();
}

void TLEDFontNum::SetWordHeight(int value) {
  const int t = FProps.thick;
  if (value == FProps.wordHeight || value <= 4 * t - 1) return;
  // With a thickness of 3, a height of 30 leaves 30 - 12 + 1 = 19, which is odd, so 31 is kept.
  FProps.wordHeight = (value - 4 * t + 1) % 2 != 0 ? value + 1 : value;
  Changed();
}

void TLEDFontNum::SetThick(int value) {
  if (value == FProps.thick) return;
  // Checked against the present cell, so for a much thicker segment the width and height must be
  // raised first. In a cell of 17x29, 4 is taken: 8 < 17, 15 < 29, and 14 is even.
  if (!(2 * value < FProps.wordWidth && 4 * value - 1 < FProps.wordHeight &&
        (FProps.wordHeight - 4 * value + 1) % 2 == 0)) {
    return;
  }
  FProps.thick = value;
  Changed();
}

void TLEDFontNum::SetSpace(int value) {
  if (value == FProps.space) return;
  FProps.space = value;
  Changed();
}

void TLEDFontNum::SetText(const QString& value) {
  if (value == FProps.text) return;
  FProps.text = value;
  Changed();
}

void TLEDFontNum::SetBGColor(const QColor& value) {
  if (value == FProps.bgColor) return;
  FProps.bgColor = value;
  update();
}

void TLEDFontNum::SetLightColor(const QColor& value) {
  if (value == FProps.lightColor) return;
  FProps.lightColor = value;
  update();
}

void TLEDFontNum::SetDarkColor(const QColor& value) {
  if (value == FProps.darkColor) return;
  FProps.darkColor = value;
  update();
}

void TLEDFontNum::SetAutoSize(bool value) {
  if (value == FProps.autoSize) return;
  FProps.autoSize = value;
  if (value) Changed();
}

void TLEDFontNum::SetDrawDarkColor(bool value) {
  if (value == FProps.drawDarkColor) return;
  FProps.drawDarkColor = value;
  update();
}

void TLEDFontNum::SetAlignment(TLedAlignment value) {
  if (value == FProps.alignment) return;
  FProps.alignment = value;
  update();
}

void TLEDFontNum::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  PaintLed(painter, FProps, size());
}

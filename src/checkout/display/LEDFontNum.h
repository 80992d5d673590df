#pragma once
// A short text of digits as a seven-segment LED display: each digit drawn
// from filled polygons (LedGeometry.h), with decimal points and colons, in a
// lit colour on a background colour, optionally with the unlit segments in
// a dark colour. Drawn without antialiasing, as the segments are designed
// to the pixel.

#include "checkout/display/LedGeometry.h"

#include <QWidget>

class TLEDFontNum : public QWidget {
 public:
  explicit TLEDFontNum(QWidget* parent = nullptr);

  int OffSetX() const { return FProps.offsetX; }
  int OffSetY() const { return FProps.offsetY; }
  int WordWidth() const { return FProps.wordWidth; }
  int WordHeight() const { return FProps.wordHeight; }
  int Thick() const { return FProps.thick; }
  int Space() const { return FProps.space; }
  const QString& Text() const { return FProps.text; }
  QColor BGColor() const { return FProps.bgColor; }
  QColor LightColor() const { return FProps.lightColor; }
  QColor DarkColor() const { return FProps.darkColor; }
  bool AutoSize() const { return FProps.autoSize; }
  bool DrawDarkColor() const { return FProps.drawDarkColor; }
  TLedAlignment Alignment() const { return FProps.alignment; }
  const TLedProps& Props() const { return FProps; }

  void SetOffSetX(int value);
  void SetOffSetY(int value);
  // Taken only when wider than two segment thicknesses.
  void SetWordWidth(int value);
  // Taken only when above 4 x Thick - 1; kept so that the height left for
  // the two vertical segments is even (one more when it would be odd).
  void SetWordHeight(int value);
  // Taken only when the cell stays wide and high enough for it and the
  // height left between the segments is even.
  void SetThick(int value);
  void SetSpace(int value);
  void SetText(const QString& value);
  void SetBGColor(const QColor& value);
  void SetLightColor(const QColor& value);
  void SetDarkColor(const QColor& value);
  // Switched on, the control takes the size of its text, and keeps it as
  // the text and the cell sizes change.
  void SetAutoSize(bool value);
  void SetDrawDarkColor(bool value);
  void SetAlignment(TLedAlignment value);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void Changed();
  TLedProps FProps;
};

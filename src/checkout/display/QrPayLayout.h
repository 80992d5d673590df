#pragma once
// The QR-code payment window: which pictures and caption a pay-code kind
// takes, and where its parts go.

#include <QRect>
#include <QSize>
#include <QString>

struct TQrPayPictures {
  // Under the program folder.
  QString qrPicture;
  // In the skin folder; empty when the kind has none.
  QString brandPicture;
  // The customer text of the caption shown when there is no brand picture.
  int captionText = 0;
};
// "2" Alipay, "3" WeChat, anything else the other kinds.
TQrPayPictures QrPayPicturesFor(const QString& kind);

struct TQrPayGeometry {
  QSize window;
  // The brand picture, or the caption panel in its place.
  QRect brand;
  QRect caption;
  QRect qr;
  QRect amount;
};
TQrPayGeometry QrPayGeometryFor(bool withBrand);

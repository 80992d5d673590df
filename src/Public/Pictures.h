#pragma once
// Pictures as the dish samples and photos are kept: bitmaps as Base64 text
// of a BMP file, and JPEG files.

#include <QByteArray>
#include <QString>

#include <stdexcept>

class QImage;

class EInvalidBitmap : public std::runtime_error {
 public:
  EInvalidBitmap() : std::runtime_error("Bitmap image is not valid") {}
};

class EPictureWrite : public std::runtime_error {
 public:
  explicit EPictureWrite(const QString& file);
};

// Base64 (standard alphabet, "=" completed) with CR LF after every 76
// characters, the last line included when it is full.
QString EncodeBase64Lines(const QByteArray& bytes);

// The bitmap as a 24-bit BMP file image in Base64 lines; empty without a
// bitmap.
QString BitmapToBase64(const QImage* bitmap);
// Decodes the text (characters outside the Base64 alphabet, such as line
// breaks, are skipped) as a BMP file image into the bitmap. False without a
// bitmap; throws EInvalidBitmap when the text is not a BMP image (the bitmap
// is then empty).
bool Base64ToBitmap(const QString& text, QImage* bitmap);

// Writes the bitmap as a JPEG (the encoder's default quality) in place of the
// file, then lets the screens repaint once. Does nothing without a name or
// with an empty bitmap; throws EPictureWrite when the file cannot be written.
void SaveBitmapAsJpeg(const QImage* bitmap, const QString& fileName);

/*
 * Pictures travel as text through an in-memory BMP file: one direction saves and encodes it, the
 * other decodes and loads it. JPEGs go straight to disk instead, and failures there surface as
 * exceptions.
 */
#include "Public/Pictures.h"

#include "Public/PubFunc.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QSaveFile>

EPictureWrite::EPictureWrite(const QString& file)
    : std::runtime_error(("Cannot write " + file).toStdString()) {}

QString EncodeBase64Lines(const QByteArray& bytes) {
  const QByteArray b64 = bytes.toBase64();
  QString text;
  // This is the exact final length: 60 bytes give 80 characters, so 80 + 80 / 76 * 2 = 82, one
  // full line, its CR LF and four more characters.
  text.reserve(b64.size() + b64.size() / 76 * 2);
  for (qsizetype at = 0; at < b64.size(); at += 76) {
    const QByteArray line = b64.mid(at, 76);
    text += QString::fromLatin1(line);
    if (line.size() == 76) text += QStringLiteral("\r\n");
  }
  return text;
}

QString BitmapToBase64(const QImage* bitmap) {
  if (!bitmap || bitmap->isNull()) return {};
  QByteArray bmp;
  QBuffer buffer(&bmp);
  buffer.open(QIODevice::WriteOnly);
  // Always 24 bits per pixel, whatever the picture was made as.
  bitmap->convertToFormat(QImage::Format_RGB32).save(&buffer, "BMP");
  return EncodeBase64Lines(bmp);
}

bool Base64ToBitmap(const QString& text, QImage* bitmap) {
  if (!bitmap) return false;
  *bitmap = QImage();
  const QByteArray bytes = QByteArray::fromBase64(text.toLatin1());
  QImage image;
  if (!bytes.startsWith("BM") || !image.loadFromData(bytes, "BMP")) throw EInvalidBitmap();
  *bitmap = image;
  return true;
}

void SaveBitmapAsJpeg(const QImage* bitmap, const QString& fileName) {
  if (fileName.isEmpty() || !bitmap || bitmap->isNull()) return;
  // QSaveFile writes to a temporary file that replaces the target only on commit, so a throw
  // before that leaves an existing picture intact.
  QSaveFile file(fileName);
  if (!file.open(QIODevice::WriteOnly)) throw EPictureWrite(fileName);
  QImageWriter writer(&file, "JPEG");
  if (!writer.write(*bitmap) || !file.commit()) throw EPictureWrite(fileName);
  ProcessOneMessage();
}

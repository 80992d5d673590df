#include "platform/Gbk.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace platform {

// Opening an ICU converter is expensive next to converting one log line, so
// each thread keeps its own pair.
static QStringEncoder& Encoder() {
  thread_local QStringEncoder encoder("GBK");
  return encoder;
}

static QStringDecoder& Decoder() {
  thread_local QStringDecoder decoder("GBK");
  return decoder;
}

QByteArray GbkEncode(QStringView text) {
  if (text.isEmpty()) return {};
  QStringEncoder& enc = Encoder();
  QByteArray out = enc.encode(text);
  enc.resetState();
  return out;
}

QString GbkDecode(QByteArrayView bytes) {
  if (bytes.isEmpty()) return {};
  QStringDecoder& dec = Decoder();
  QString out = dec.decode(bytes);
  dec.resetState();
  return out;
}

qsizetype GbkFitLength(QByteArrayView bytes, qsizetype capacity) {
  qsizetype i = 0;
  const qsizetype n = bytes.size();
  while (i < n) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    // Lead bytes 0x81..0xFE start a double-byte character.
    const qsizetype width = (b >= 0x81 && b <= 0xFE && i + 1 < n) ? 2 : 1;
    if (i + width > capacity) break;
    i += width;
  }
  return i;
}

QByteArray GbkCut(QStringView text, qsizetype capacity) {
  QByteArray bytes = GbkEncode(text);
  bytes.truncate(GbkFitLength(bytes, capacity < 0 ? 0 : capacity));
  return bytes;
}

}  // namespace platform

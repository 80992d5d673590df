// The "/discern" reader over arbitrary bytes: the body decoded as the
// callback server decodes it, cleaned, read against a camera picture and
// turned into the overlay document.
#include "checkout/Recognition.h"

#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString body =
      QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const QString text = CleanDiscernBody(body);
  const TRecognition result = ReadRecognition(text, 1024, 768, 0.7);
  (void)OverlayDocument(result);
  return 0;
}

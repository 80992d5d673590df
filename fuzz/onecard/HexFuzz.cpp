// Hex text from the link library: any text decodes without a fault, and
// what the link writes as hex reads back as the same bytes.
#include "payment/onecard/CardCodec.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString text =
      QString::fromLatin1(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const QByteArray bytes = onecard::HexTextToBytes(text);
  if (bytes.size() != text.size() / 2) __builtin_trap();
  if (onecard::HexTextToBytes(onecard::BytesToHex(bytes)) != bytes) __builtin_trap();
  return 0;
}

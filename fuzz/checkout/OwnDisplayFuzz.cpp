// The own-display command reader: the first byte is the command, the rest
// the message text.
#include "checkout/OwnDisplay.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const QString text =
      QString::fromUtf8(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
  (void)ReadOwnDisplayCommand(data[0] % 20, text);
  return 0;
}

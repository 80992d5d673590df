// The "/plate" reader over arbitrary bytes.
#include "checkout/Recognition.h"

#include <QString>

#include <cstddef>
#include <cstdint>

// Invalid UTF-8 becomes replacement characters, and the status is dropped, since only a crash
// counts here.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)ReadPlateStatus(
      QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
  return 0;
}

// The face-pass platform's replies over arbitrary bytes: the result code
// and a payment's answer.
#include "payment/vexa/ConnVexa.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString reply =
      QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const int code = vexa::ResultCodeOf(reply);
  Money subsidy;
  QString tradeNo, msg;
  if (vexa::ReadPayReply(reply, subsidy, tradeNo, msg) != code) __builtin_trap();
  return 0;
}

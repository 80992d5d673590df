// The DS face-pay service's reply: the wrapped envelope (as the UTF-8 text
// the service sends) and the deciphered payload (as bytes).
#include "payment/terminals/DsService.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const payment::TDsEnvelope envelope = payment::ReadDsEnvelope(QString::fromUtf8(bytes));
  if (envelope.data) (void)envelope.data->size();
  const payment::TDsPayload payload = payment::ReadDsPayload(bytes);
  (void)payload.item.size();
  return 0;
}

// The card record the reader library fills, over arbitrary bytes: the texts
// must stay inside their buffers and no figure may get through unchecked.
#include "payment/reader/CardRecord.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TCustomerCard raw;
  std::memset(&raw, 0, sizeof raw);
  std::memcpy(&raw, data, size < sizeof raw ? size : sizeof raw);
  payment::TCardRecord record;
  QString why;
  if (payment::DecodeCardRecord(raw, record, why)) {
    if (record.Balance < 0 || record.Times < 0 || record.CardNo.size() > 32 ||
        record.Name.size() > 32 || !why.isEmpty()) {
      std::abort();
    }
  } else if (why.isEmpty()) {
    std::abort();
  }
  return 0;
}

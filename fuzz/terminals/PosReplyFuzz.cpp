// The Tovk POS terminal's reply, as the UTF-16 units the library writes.
#include "payment/terminals/PosTovk.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<char16_t> units(size / 2);
  if (!units.empty()) std::memcpy(units.data(), data, units.size() * 2);
  const QStringView reply(units.data(), static_cast<qsizetype>(units.size()));
  for (bool query : {false, true}) {
    const auto r = payment::ReadPosReply(reply, query);
    if (r) (void)r->query.cardNo.size();
  }
  return 0;
}

// The profile (INI) reader over arbitrary bytes: parse, read every kind of
// value, write one back and parse the result again.
#include "platform/ProfileIni.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArrayView bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  auto doc = platform::ProfileDoc::FromBytes(bytes);
  (void)doc.ReadString(u"SYSTEM", u"sPosID");
  (void)doc.ReadInteger(u"SYSTEM", u"iTypeIndex", 0);
  (void)doc.ReadBool(u"SYSTEM", u"bUseFace", false);
  (void)doc.ReadFloat(u"SYSTEM", u"fRecScore", 0.7);
  doc.WriteString(u"SYSTEM", u"sPosID", u"00001");
  const auto again = platform::ProfileDoc::FromBytes(doc.ToBytes());
  (void)again.ReadString(u"SYSTEM", u"sPosID");
  return 0;
}

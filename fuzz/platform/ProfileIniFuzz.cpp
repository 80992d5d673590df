// The profile (INI) reader over arbitrary bytes: parse, read every kind of
// value, write one back and parse the result again. A document written
// back unchanged gives back its bytes, and a value written reads back.
#include "platform/ProfileIni.h"

#include "FuzzFiles.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArrayView bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  auto doc = platform::ProfileDoc::FromBytes(bytes);
  fuzz::Require(doc.ToBytes() == bytes);
  (void)doc.ReadString(u"SYSTEM", u"sPosID");
  (void)doc.ReadInteger(u"SYSTEM", u"iTypeIndex", 0);
  (void)doc.ReadBool(u"SYSTEM", u"bUseFace", false);
  (void)doc.ReadFloat(u"SYSTEM", u"fRecScore", 0.7);
  fuzz::Require(doc.WriteString(u"SYSTEM", u"sPosID", u"收银1"));
  fuzz::Require(!doc.WriteString(u"SYSTEM", u"UrlStr", u"a\r\nb=1"));
  const auto again = platform::ProfileDoc::FromBytes(doc.ToBytes());
  fuzz::Require(again.ReadString(u"SYSTEM", u"sPosID") == u"收银1");
  return 0;
}

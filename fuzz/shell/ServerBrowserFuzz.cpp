// The SQL Server browser's UDP answer, as any host of the network may send
// it: the server names in it, never more than the answer holds.
#include "shell/ServerBrowser.h"

#include "FuzzFiles.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray datagram(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const QStringList names = ParseBrowserReply(datagram);
  for (const QString& name : names) fuzz::Require(!name.isEmpty() && name.size() < datagram.size());
  return 0;
}

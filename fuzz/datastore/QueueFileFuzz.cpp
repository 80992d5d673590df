// A queue file of arbitrary bytes opened as the program opens its pending
// queue: the header check, the tail check, the records read and unpacked,
// one append and one removal. A damaged file is moved aside and an empty
// queue starts; nothing may crash, and a file that opens holds a queue
// that fits it.
#include "datastore/queue/ConsQueueRec.h"
#include "datastore/queue/MidData.h"

#include "FuzzFiles.h"
#include "QuietLogs.h"

#include <QDir>

#include <cstddef>
#include <cstdint>

namespace {

// The file's bytes go through to the disk alike; syncing them would only
// slow the run down.
class NoSync : public TQueueFileIo {
 public:
  int DataSync(int) override { return 0; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::QuietLogs();
  static const QString folder = fuzz::Folder() + QStringLiteral("Data/");
  const QByteArrayView bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  QDir(folder).removeRecursively();
  fuzz::WriteFile(folder + QStringLiteral("ConsTmp.ocd"), bytes);

  (void)TConsQueueRec::Unpack(bytes.first(std::min<qsizetype>(bytes.size(), kQueueRecordSize)));
  TQueueOptions options;
  // A damaged file is replaced by a new one of 10,000 slots; sparse, it
  // costs no writes.
  options.sparse = true;
  options.io = std::make_shared<NoSync>();
  try {
    TMidData queue(QStringLiteral("fuzzFile"), folder + QStringLiteral("ConsTmp.ocd"), options);
    TQueueHeader h;
    fuzz::Require(queue.ReadHeader(h));
    fuzz::Require(h.Head >= 0 && h.Count >= 0 && int64_t{h.Head} + h.Count <= h.EndIndex &&
                  h.EndIndex <= h.Capacity);
    for (int i = 0; i < std::min(h.Count, 64); ++i) {
      bool ok = false;
      QByteArray record;
      queue.PeekAt(i, ok, record);
      const TConsQueueRec r = TConsQueueRec::Unpack(record);
      (void)IsPlausibleQueueRecord(r);
      (void)r.Pack();
    }
    TConsQueueRec added;
    added.Key = QStringLiteral("2024010100001000001");
    added.ConsTime = 45292.5;
    const int before = queue.Count();
    if (queue.Append(added.Pack())) fuzz::Require(queue.Count() == before + 1);
    queue.Remove(1);
  } catch (const EMIdData&) {
    // A file that can be neither used nor moved aside: the run has no queue.
  }
  return 0;
}

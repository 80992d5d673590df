/*
 * Makes sample records and raw queue files for the tests, and reads headers and slots back without
 * the queue class. The file layout used here is a 20-byte header of five little-endian integers at
 * offset 100, then 991-byte slots from offset 220. HeaderBytes feeds QueueFileBytes, and
 * ReadRawHeader and ReadSlot take the result apart again. NumberedUnit builds on NumberedTrade and
 * UnitSize, so a test can rebuild from a number alone what another process appended.
 */
#include "datastore/queue/QueueTestSupport.h"

#include "support/TestHome.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <stdexcept>

namespace {

void PutLe32(QByteArray& b, int at, int32_t v) {
  const auto u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((u >> (8 * i)) & 0xFF);
}

int32_t GetLe32(const QByteArray& b, int at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i)
    v |= static_cast<uint32_t>(static_cast<uint8_t>(b[at + i])) << (8 * i);
  return static_cast<int32_t>(v);
}

}  // namespace

QByteArray FixtureRecord(const QString& name) {
  QFile f(TestSourceDir() + QStringLiteral("/datastore/queue/data/") + name);
  if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error("missing fixture");
  QByteArray record(kConsQueueRecSize, '\0');
  int at = -1;
  for (const QByteArray& raw : f.readAll().split('\n')) {
    QByteArray line = raw;
    const int hash = line.indexOf('#');
    if (hash >= 0) line.truncate(hash);
    if (line.trimmed().isEmpty()) continue;
    // Must be asked before simplified() strips the leading space. The position carries over: after
    // "16 0A 0B", a line " 0C" fills byte 18.
    const bool continuation = line.startsWith(' ');
    QList<QByteArray> parts = line.simplified().split(' ');
    if (!continuation) at = parts.takeFirst().toInt();
    for (const QByteArray& hex : parts) {
      // Also catches a continuation line before the first offset, when at is still -1.
      if (at < 0 || at >= kConsQueueRecSize) throw std::runtime_error("fixture out of range");
      record[at++] = static_cast<char>(hex.toInt(nullptr, 16));
    }
  }
  return record;
}

// The amounts agree with each other: 1234 - 100 = 1134 cents paid, and 5000 - 1134 = 3866 left on
// the card.
TConsQueueRec FixtureTrade() {
  TConsQueueRec r;
  r.RecType = 0;
  r.Key = QStringLiteral("2024010100001000005");
  r.POSCode = QStringLiteral("00001");
  r.MoneySum = Money::FromCents(1234);
  r.MoneyDisCount = Money::FromCents(100);
  r.MoneyPaid = Money::FromCents(1134);
  r.MoneyCons = Money::FromCents(1134);
  r.PayType = 1;
  r.ConsTime = 45292.5;
  r.OperCode = 1;
  r.CardNo = QStringLiteral("12345678");
  r.CardPhysical = QStringLiteral("A1B2C3D4");
  r.fktime = 77;
  r.CardMOld = Money::FromCents(5000);
  r.CardMCons = Money::FromCents(1134);
  r.CardMNew = Money::FromCents(3866);
  r.DetailCount = Money::FromYuan(3);
  r.Sign = 1;
  r.tablename = QStringLiteral("1") + QString(25, QChar(0x7EA2));  // 红
  r.LocalNo = QStringLiteral("L0001");
  return r;
}

TConsQueueRec FixtureDetail() {
  TConsQueueRec r;
  r.RecType = 1;
  r.Key = QStringLiteral("2024010100001000005");
  r.MoneySum = Money::FromCents(1234);
  r.MoneyCons = Money::FromCents(1134);
  r.ConsTime = 45292.5;
  r.fktime = 77;
  r.CardMOld = Money::FromCents(5000);
  r.CardMCons = Money::FromCents(1134);
  r.CardMNew = Money::FromCents(3866);
  r.iType = 0;
  r.WaresCode = QStringLiteral("001");
  r.TagCode = QStringLiteral("001");
  r.Count = Money::FromRaw(5000);
  r.UnitPrice = Money::FromCents(2468);
  r.Sign = 1;
  return r;
}

TConsQueueRec NumberedTrade(int seq) {
  TConsQueueRec r;
  r.RecType = 0;
  r.POSCode = QStringLiteral("00001");
  r.MoneySum = Money::FromCents(100 + seq);
  r.MoneyCons = Money::FromCents(100 + seq);
  r.MoneyPaid = Money::FromCents(100 + seq);
  r.PayType = 1;
  // ConsTime counts in days, so each number is one second later than the one before.
  r.ConsTime = 45292.5 + seq / 86400.0;
  r.OperCode = 1;
  r.CardNo = QStringLiteral("%1").arg(seq, 8, 10, QLatin1Char('0'));
  r.fktime = seq;
  r.DetailCount = Money::FromYuan(seq % 7);
  r.Sign = 1;
  // The text repeats 1 to 20 times and WxCode has 0 to 254 characters, so records vary in how far
  // they fill these fields.
  r.UpInfo = QStringLiteral("第%1笔 ").arg(seq).repeated(1 + seq % 20);
  r.LocalNo = QStringLiteral("L%1").arg(seq);
  r.WxCode = QString(seq % 255, QLatin1Char('w'));
  return r;
}

// Gives 2 to 10 records, so a unit has at least one detail: unit 8 has 10 records, unit 9 has 2.
int UnitSize(int n) { return 2 + n % 9; }

std::vector<QByteArray> NumberedUnit(int n) {
  const int details = UnitSize(n) - 1;
  TConsQueueRec trade = NumberedTrade(n);
  // Replaces the seq % 7 of NumberedTrade before packing, so that the trade announces the details
  // that follow: for unit 8, 9 instead of 1.
  trade.DetailCount = Money::FromYuan(details);
  std::vector<QByteArray> unit{trade.Pack()};
  for (int i = 0; i < details; ++i) {
    TConsQueueRec d;
    d.RecType = 1;
    d.iType = static_cast<uint8_t>(i % 4);
    d.WaresCode = QStringLiteral("%1").arg(i + 1, 3, 10, QLatin1Char('0'));
    d.TagCode = QStringLiteral("U%1-%2").arg(n).arg(i);
    d.Count = Money::FromYuan(1 + i);
    d.UnitPrice = Money::FromCents(100 + n + i);
    // In unit 5, i = 2 gives a price of 107 cents, a count of 3 and a sum of 321.
    d.MoneySum = d.UnitPrice * (1 + i);
    d.MoneyCons = d.MoneySum;
    d.fktime = n;
    d.ConsTime = trade.ConsTime;
    d.Sign = 1;
    unit.push_back(d.Pack());
  }
  return unit;
}

QByteArray HeaderBytes(int32_t capacity, int32_t endIndex, int32_t count, int32_t head,
                       int32_t checksumDelta) {
  QByteArray b(20, '\0');
  PutLe32(b, 0, capacity);
  PutLe32(b, 4, endIndex);
  PutLe32(b, 8, count);
  PutLe32(b, 12, head);
  // Added unsigned so that extreme test values wrap instead of overflowing. 10000, 9, 8 and 1 give
  // 10018 with a delta of 0; any other delta makes the checksum wrong on purpose.
  const uint32_t sum = static_cast<uint32_t>(capacity) + static_cast<uint32_t>(endIndex) +
                       static_cast<uint32_t>(count) + static_cast<uint32_t>(head) +
                       static_cast<uint32_t>(checksumDelta);
  PutLe32(b, 16, static_cast<int32_t>(sum));
  return b;
}

QByteArray QueueFileBytes(const QByteArray& header, int64_t slotCount,
                          const QList<QByteArray>& records) {
  QByteArray file(static_cast<qsizetype>(220 + 991 * slotCount), char(0));
  file.replace(100, header.size(), header);
  for (int i = 0; i < records.size(); ++i) {
    // An empty entry leaves its slot zeroed, so a test can skip a slot and still fill later ones.
    if (!records[i].isEmpty()) file.replace(220 + 991 * i, 991, records[i]);
  }
  return file;
}

// A file that can't be opened or is too short gives all zeros, the same result as a header of
// zeros.
RawHeader ReadRawHeader(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly) || !f.seek(100)) return {};
  const QByteArray b = f.read(20);
  if (b.size() != 20) return {};
  return {GetLe32(b, 0), GetLe32(b, 4), GetLe32(b, 8), GetLe32(b, 12), GetLe32(b, 16)};
}

QByteArray ReadSlot(const QString& path, int64_t slot) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly) || !f.seek(220 + 991 * slot)) return {};
  return f.read(991);
}

int64_t FileSize(const QString& path) { return QFileInfo(path).size(); }

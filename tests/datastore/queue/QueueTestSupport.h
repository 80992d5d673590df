#pragma once
// Fixtures of the record-queue tests: records from hand-written hex files,
// sample records, and queue files laid out byte by byte without the code
// under test.

#include "datastore/queue/ConsQueueRec.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

// A 991-byte record from tests/datastore/queue/data/<name>: lines of an
// offset and hex bytes, '#' comments, continuation lines indented; every
// byte not listed is zero.
QByteArray FixtureRecord(const QString& name);

// The records the fixtures describe.
TConsQueueRec FixtureTrade();
TConsQueueRec FixtureDetail();

// A trade whose fields all derive from seq, so that a record read back can
// be checked whole.
TConsQueueRec NumberedTrade(int seq);

// Unit n as the checkout queues it: a trade announcing UnitSize(n) - 1
// details, followed by them; every field derives from n (and the line), so
// that a unit read back can be checked whole.
int UnitSize(int n);
std::vector<QByteArray> NumberedUnit(int n);

struct RawHeader {
  int32_t Capacity = 0, EndIndex = 0, Count = 0, Head = 0, Checksum = 0;
  bool operator==(const RawHeader&) const = default;
};

// The 20 header bytes; the checksum is the sum plus checksumDelta.
QByteArray HeaderBytes(int32_t capacity, int32_t endIndex, int32_t count, int32_t head,
                       int32_t checksumDelta = 0);
// A queue file of `slotCount` slots with that header; slot i holds `records[i]`
// where given, zeros otherwise.
QByteArray QueueFileBytes(const QByteArray& header, int64_t slotCount,
                          const QList<QByteArray>& records = {});
RawHeader ReadRawHeader(const QString& path);
QByteArray ReadSlot(const QString& path, int64_t slot);
int64_t FileSize(const QString& path);

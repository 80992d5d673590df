#pragma once
// The record-queue files: a persistent first-in-first-out queue of 991-byte
// records (TConsQueueRec) in one file, through which every paid trade passes
// on its way to the database.
//
// File layout, integers little-endian:
//   0..99     unused, zero
//   100..119  header: Capacity, EndIndex, Count, Head, Checksum (int32 each;
//             Checksum is the wrap-around sum of the other four)
//   120..131  tail check (below); zero until the first append
//   132..219  unused, zero
//   220 + 991*i  slot i, for i < Capacity
// The queue never wraps: the newest record is at slot Head + Count - 1 and
// Head returns to 0 only when the queue runs empty.
//
// Durability: every operation that changes the queue returns only after its
// bytes are on the disk (fdatasync). An append writes its slots and then the
// header and syncs once, for one record or for a whole unit of them (a trade
// and its details). A process killed at any instant leaves either the old
// header or the new one, both consistent, because the header is one small
// write inside the first page: a unit is then there whole or not at all. A
// power loss during that one sync could leave the new header on the disk
// without all of its slots; the tail check catches it: it holds a CRC of the
// slots of the last append, written together with the header, and opening a
// file whose last slots do not match it drops that last append (it had not
// returned) instead of handing out stale bytes.
//
// Locking: the file carries an exclusive flock for as long as it is open, so
// no other process (and no second object) can use it; within the process
// every operation holds a recursive lock shared by all queues of the same
// mutex name.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <stdexcept>
#include <vector>

#include <sys/types.h>

constexpr int64_t kQueueHeaderOffset = 100;
constexpr int64_t kQueueHeaderSize = 20;
constexpr int64_t kQueueFirstRecord = 2 * kQueueHeaderOffset + kQueueHeaderSize;  // 220
constexpr int64_t kQueueRecordSize = 991;
constexpr int32_t kQueueInitialCapacity = 10000;
constexpr int32_t kQueueGrowthStep = 500;

// The file offset of slot i.
constexpr int64_t QueueSlotOffset(int64_t slot) {
  return kQueueFirstRecord + kQueueRecordSize * slot;
}

// An error of a queue file: the text, and the system's error number after
// it.
class EMIdData : public std::runtime_error {
 public:
  EMIdData(const QString& text, int code);
  // The text alone.
  const QString& Text() const { return FText; }
  int Code() const { return FCode; }
  // The text followed by " (win error code: <code>)".
  QString Message() const;

 private:
  QString FText;
  int FCode;
};

struct TQueueHeader {
  int32_t Capacity = 0;
  int32_t EndIndex = 0;
  int32_t Count = 0;
  int32_t Head = 0;
  int32_t Checksum = 0;
  // The tail check (bytes 120..131 of the file): the CRC covers the
  // newest TailCount slots, the last append's; 0 stands for 1, as in files
  // whose appends were all of one record.
  uint32_t TailTag = 0;
  uint32_t TailCrc = 0;
  uint32_t TailCount = 0;

  // Capacity + EndIndex + Count + Head with 32-bit wrap-around.
  int32_t Sum() const;
  bool operator==(const TQueueHeader&) const = default;
};

// The system calls a queue file makes for its bytes, and its clock; tests
// put faults here.
class TQueueFileIo {
 public:
  virtual ~TQueueFileIo() = default;
  virtual ssize_t PRead(int fd, void* data, size_t size, off_t offset);
  virtual ssize_t PWrite(int fd, const void* data, size_t size, off_t offset);
  virtual int DataSync(int fd);
  virtual std::chrono::steady_clock::time_point Now();
};

struct TQueueOptions {
  // New slots take disk space only once written (the file keeps its size
  // and layout): for the archive, which only grows, a new file every start
  // day. The pending queue keeps real zero blocks, so that an append never
  // meets a full disk in the middle of a payment.
  bool sparse = false;
  // nullptr: the system's calls.
  std::shared_ptr<TQueueFileIo> io;
};

// The file, its process-wide lock and its name.
class TBaseData {
 public:
  virtual ~TBaseData();
  TBaseData(const TBaseData&) = delete;
  TBaseData& operator=(const TBaseData&) = delete;

  // Adds n zeroed slots at the end.
  virtual bool Allocate(int n) = 0;

  const QString& FileName() const { return FFileName; }
  const QString& MutexName() const { return FMutexName; }

 protected:
  TBaseData(const QString& mutexName, const QString& fileName);
  void CloseHandle();

  QString FMutexName;
  QString FFileName;
  std::shared_ptr<std::recursive_mutex> FMutex;
  int FHandle = -1;
};

class TMidData : public TBaseData {
 public:
  // Opens the queue file, or creates it with kQueueInitialCapacity slots.
  // A file whose header is damaged (short, wrong checksum, or fields that
  // cannot describe a queue in this file, such as a zeroed header over
  // slots) is moved into the folder Log next to it, named by the time stamp
  // and its own name, and an empty queue is started; when it cannot be moved
  // the constructor refuses rather than overwrite it. Throws EMIdData when
  // the file cannot be opened, created, locked or allocated.
  TMidData(const QString& mutexName, const QString& fileName, TQueueOptions options = {});
  ~TMidData() override;

  // Adds one kQueueRecordSize-byte record at the end; true once it is on
  // the disk. The file grows before a record would pass its capacity, and
  // again, after the record is in, when 500 or fewer free slots are left.
  bool Append(QByteArrayView record);
  // Adds the records at the end in their order as one unit, with one header
  // write and one sync: true once all of them are on the disk; false, with
  // none of them in the queue, when any could not be kept. Whatever happens
  // to the process or the power, a reader later finds the whole unit or
  // none of it. Refused (false, nothing written) when the list is empty or
  // a record is not kQueueRecordSize bytes. Growth as for Append.
  bool AppendUnit(const std::vector<QByteArray>& records);
  // The oldest record without removing it: ok is true only when a whole
  // record was read; otherwise record is all zeros.
  void Peek(bool& ok, QByteArray& record);
  // The record `position` places behind the oldest (0 is the oldest).
  void PeekAt(int position, bool& ok, QByteArray& record);
  // Drops the n oldest records (all of them when n is larger than Count).
  bool Remove(int n);
  // Never writes over bytes the file holds already, so a header that lost
  // its capacity cannot make it zero records.
  bool Allocate(int n) override;
  // Stores a trade key into the Key field of the record `position` places
  // behind the oldest, on the disk before it returns.
  bool RewriteKey(int position, QStringView key);

  // The header as it is in the file.
  bool ReadHeader(TQueueHeader& header);
  // Records in the queue; 0 when the header cannot be read.
  int Count();

  // False from the moment a read or write of the file failed: the checkout
  // takes no money it could not record. While false, a call at least
  // kRecheckInterval after the failure or the last check looks at the file
  // again: after a read error a sound header read back makes it true, after
  // a write error the header must also be written back to the disk. A later
  // write that succeeds makes it true as well.
  bool Working();
  static constexpr std::chrono::milliseconds kRecheckInterval{500};

 private:
  enum class TFault { None, Read, Write };

  void OpenExisting();
  void CreateNew();
  bool HeaderIsSound(const TQueueHeader& h, bool complete);
  void MoveAside();
  void CheckTail(TQueueHeader h);
  bool AppendRecords(std::span<const QByteArrayView> records);
  bool WriteHeader(TQueueHeader h);
  bool Sync();
  bool Failed(TFault fault = TFault::Write);
  bool Succeeded();
  bool Recheck();

  const TQueueOptions FOptions;
  TQueueFileIo& FIo;
  std::atomic<bool> FWorking{false};
  // Under FMutex.
  TFault FFault = TFault::None;
  std::chrono::steady_clock::time_point FLastCheck{};
};

// CRC-32 (the zlib polynomial) over a record with its Key field taken as
// zeros: the tail check, which must not change when the writer stores a key.
uint32_t QueueRecordCrc(QByteArrayView record);
// The same over several records one after the other, each with its Key
// field taken as zeros (for one record, QueueRecordCrc).
uint32_t QueueRecordsCrc(std::span<const QByteArrayView> records);

#include "datastore/queue/MidData.h"

#include "Public/LogUtils.h"
#include "datastore/queue/ConsQueueRec.h"
#include "platform/Gbk.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

static_assert(kConsQueueRecSize == kQueueRecordSize);

namespace {

// bytes 120..131 hold this tag, xor'ed with the EndIndex the tail check was
// written for, then the CRC of the slots of the last append and their number
// (0 for one). A file without it (made by another program, or before its
// first append) is not checked.
constexpr uint32_t kTailMagic = 0x51544356u;  // "VCTQ"
constexpr int64_t kHeaderWithTail = kQueueHeaderSize + 12;

std::shared_ptr<std::recursive_mutex> LockFor(const QString& name) {
  static std::mutex registryLock;
  static std::map<QString, std::weak_ptr<std::recursive_mutex>> registry;
  std::lock_guard guard(registryLock);
  auto& slot = registry[name];
  auto lock = slot.lock();
  if (!lock) {
    lock = std::make_shared<std::recursive_mutex>();
    slot = lock;
  }
  return lock;
}

QByteArray Native(const QString& path) { return QFile::encodeName(path); }

bool PWriteAll(TQueueFileIo& io, int fd, const char* data, int64_t size, int64_t offset) {
  while (size > 0) {
    const ssize_t n = io.PWrite(fd, data, static_cast<size_t>(size), offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {
      errno = EIO;
      return false;
    }
    data += n;
    size -= n;
    offset += n;
  }
  return true;
}

// Bytes read, fewer at the end of the file; -1 on an error.
int64_t PReadAll(TQueueFileIo& io, int fd, char* data, int64_t size, int64_t offset) {
  int64_t done = 0;
  while (done < size) {
    const ssize_t n = io.PRead(fd, data + done, static_cast<size_t>(size - done), offset + done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    done += n;
  }
  return done;
}

void PutLe32(char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

uint32_t GetLe32(const char* p) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<uint8_t>(p[i])) << (8 * i);
  return v;
}

std::array<char, kHeaderWithTail> EncodeHeader(const TQueueHeader& h) {
  std::array<char, kHeaderWithTail> b{};
  PutLe32(&b[0], static_cast<uint32_t>(h.Capacity));
  PutLe32(&b[4], static_cast<uint32_t>(h.EndIndex));
  PutLe32(&b[8], static_cast<uint32_t>(h.Count));
  PutLe32(&b[12], static_cast<uint32_t>(h.Head));
  PutLe32(&b[16], static_cast<uint32_t>(h.Checksum));
  PutLe32(&b[20], h.TailTag);
  PutLe32(&b[24], h.TailCrc);
  PutLe32(&b[28], h.TailCount);
  return b;
}

TQueueHeader DecodeHeader(const char* b) {
  TQueueHeader h;
  h.Capacity = static_cast<int32_t>(GetLe32(b));
  h.EndIndex = static_cast<int32_t>(GetLe32(b + 4));
  h.Count = static_cast<int32_t>(GetLe32(b + 8));
  h.Head = static_cast<int32_t>(GetLe32(b + 12));
  h.Checksum = static_cast<int32_t>(GetLe32(b + 16));
  h.TailTag = GetLe32(b + 20);
  h.TailCrc = GetLe32(b + 24);
  h.TailCount = GetLe32(b + 28);
  return h;
}

// Reads the header; `complete` tells whether all 20 header bytes were there.
// A short or missing header reads as zeros, as in a new file.
bool ReadHeaderAt(TQueueFileIo& io, int fd, TQueueHeader& h, bool& complete) {
  std::array<char, kHeaderWithTail> b{};
  const int64_t n = PReadAll(io, fd, b.data(), kHeaderWithTail, kQueueHeaderOffset);
  if (n < 0) return false;
  complete = n >= kQueueHeaderSize;
  h = DecodeHeader(b.data());
  return true;
}

void SyncFolder(const QString& folder) {
  const int fd = ::open(Native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

const std::array<uint32_t, 256>& CrcTable() {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  return table;
}

TQueueFileIo& SystemIo() {
  static TQueueFileIo io;
  return io;
}

int64_t FileLength(int fd) {
  struct stat st;
  return ::fstat(fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

}  // namespace

ssize_t TQueueFileIo::PRead(int fd, void* data, size_t size, off_t offset) {
  return ::pread(fd, data, size, offset);
}

ssize_t TQueueFileIo::PWrite(int fd, const void* data, size_t size, off_t offset) {
  return ::pwrite(fd, data, size, offset);
}

int TQueueFileIo::DataSync(int fd) { return ::fdatasync(fd); }

std::chrono::steady_clock::time_point TQueueFileIo::Now() {
  return std::chrono::steady_clock::now();
}

namespace {

// The running CRC over one more record, its Key field taken as zeros.
uint32_t CrcOverRecord(uint32_t c, QByteArrayView record) {
  const auto& table = CrcTable();
  for (qsizetype i = 0; i < record.size(); ++i) {
    const bool inKey =
        i >= kConsQueueKeyOffset && i < kConsQueueKeyOffset + 1 + kConsQueueKeyCapacity;
    const uint8_t b = inKey ? 0 : static_cast<uint8_t>(record[i]);
    c = table[(c ^ b) & 0xFF] ^ (c >> 8);
  }
  return c;
}

}  // namespace

uint32_t QueueRecordsCrc(std::span<const QByteArrayView> records) {
  uint32_t c = 0xFFFFFFFFu;
  for (QByteArrayView record : records) c = CrcOverRecord(c, record);
  return c ^ 0xFFFFFFFFu;
}

uint32_t QueueRecordCrc(QByteArrayView record) { return QueueRecordsCrc({&record, 1}); }

// ---- EMIdData ----

EMIdData::EMIdData(const QString& text, int code)
    : std::runtime_error((text + QStringLiteral(" (win error code: %1)").arg(code)).toStdString()),
      FText(text),
      FCode(code) {}

QString EMIdData::Message() const { return QString::fromStdString(what()); }

int32_t TQueueHeader::Sum() const {
  const uint32_t s = static_cast<uint32_t>(Capacity) + static_cast<uint32_t>(EndIndex) +
                     static_cast<uint32_t>(Count) + static_cast<uint32_t>(Head);
  return static_cast<int32_t>(s);
}

// ---- TBaseData ----

TBaseData::TBaseData(const QString& mutexName, const QString& fileName)
    : FMutexName(mutexName), FFileName(fileName), FMutex(LockFor(mutexName)) {}

TBaseData::~TBaseData() { CloseHandle(); }

void TBaseData::CloseHandle() {
  if (FHandle >= 0) {
    // Closing the last descriptor also drops the flock.
    ::close(FHandle);
    FHandle = -1;
  }
}

// ---- TMidData ----

TMidData::TMidData(const QString& mutexName, const QString& fileName, TQueueOptions options)
    : TBaseData(mutexName, fileName),
      FOptions(std::move(options)),
      FIo(FOptions.io ? *FOptions.io : SystemIo()) {
  std::lock_guard guard(*FMutex);
  try {
    struct stat st;
    if (::stat(Native(FFileName).constData(), &st) == 0) {
      OpenExisting();
    }
    if (FHandle < 0) CreateNew();
  } catch (...) {
    CloseHandle();
    throw;
  }
  FWorking.store(true);
}

TMidData::~TMidData() = default;

void TMidData::OpenExisting() {
  FHandle = ::open(Native(FFileName).constData(), O_RDWR | O_CLOEXEC);
  if (FHandle < 0) throw EMIdData(QStringLiteral("文件创建错误："), errno);
  // Shared with nobody: a second user, in this process or another, fails
  // here instead of interleaving its writes with ours.
  if (::flock(FHandle, LOCK_EX | LOCK_NB) != 0) {
    const int code = errno;
    CloseHandle();
    throw EMIdData(QStringLiteral("文件创建错误："), code);
  }
  TQueueHeader h;
  bool complete = false;
  if (!ReadHeaderAt(FIo, FHandle, h, complete)) {
    const int code = errno;
    CloseHandle();
    throw EMIdData(QStringLiteral("文件创建错误："), code);
  }
  if (!HeaderIsSound(h, complete)) {
    MoveAside();  // closes the file, or throws
    return;
  }
  CheckTail(h);
}

void TMidData::CreateNew() {
  // Created without truncating: whoever holds the file locked keeps it
  // whole, and only after our own lock is the file emptied.
  FHandle = ::open(Native(FFileName).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (FHandle < 0) throw EMIdData(QStringLiteral("文件创建错误："), errno);
  if (::flock(FHandle, LOCK_EX | LOCK_NB) != 0 || ::ftruncate(FHandle, 0) != 0) {
    const int code = errno;
    CloseHandle();
    throw EMIdData(QStringLiteral("文件创建错误："), code);
  }
  if (!Allocate(kQueueInitialCapacity)) {
    const int code = errno;
    CloseHandle();
    throw EMIdData(QStringLiteral("文件分配空间错误："), code);
  }
  // The new name must survive a power loss as well as the bytes.
  SyncFolder(QFileInfo(FFileName).absolutePath());
}

bool TMidData::HeaderIsSound(const TQueueHeader& h, bool complete) {
  if (!complete || h.Sum() != h.Checksum) return false;
  // The checksum alone lets through an all-zero header and fields that
  // would make an append write outside the file or a peek read slots that
  // were never written.
  if (h.Head < 0 || h.Count < 0 || h.EndIndex < 0 || h.Capacity < 0) return false;
  if (static_cast<int64_t>(h.Head) + h.Count > h.EndIndex) return false;
  if (h.EndIndex > h.Capacity) return false;
  const int64_t length = FileLength(FHandle);
  if (length < QueueSlotOffset(h.Capacity)) return false;
  // No slots, yet the file holds more than the header area: a header that
  // was zeroed over records, not a new queue. Its first growth would write
  // zeros over them.
  return h.Capacity > 0 || length <= kQueueFirstRecord;
}

void TMidData::MoveAside() {
  const QFileInfo info(FFileName);
  const QString folder = info.absolutePath() + QStringLiteral("/Log/");
  const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmss"));
  QString target = folder + stamp + info.fileName();
  int code = 0;
  bool moved = false;
  if (::mkdir(Native(folder).constData(), 0700) != 0 && errno != EEXIST) {
    code = errno;
  } else {
    // Never over an earlier copy: a damaged pending queue may still hold
    // paid trades that someone has to recover by hand.
    for (int n = 1; n < 100; ++n) {
      if (::renameat2(AT_FDCWD, Native(FFileName).constData(), AT_FDCWD, Native(target).constData(),
                      RENAME_NOREPLACE) == 0) {
        moved = true;
        break;
      }
      code = errno;
      if (code != EEXIST) break;
      target = folder + stamp + info.fileName() + QStringLiteral(".%1").arg(n);
    }
  }
  CloseHandle();
  if (!moved) {
    WriteLog(LOG_ERROR, QStringLiteral("记录队列文件损坏且无法移走，拒绝新建队列：%1 (errno %2)")
                            .arg(FFileName)
                            .arg(code));
    throw EMIdData(QStringLiteral("文件创建错误："), code);
  }
  SyncFolder(folder);
  SyncFolder(info.absolutePath());
  WriteLog(LOG_ERROR,
           QStringLiteral("记录队列文件损坏，已移至 %1，新建空队列：%2").arg(target, FFileName));
}

void TMidData::CheckTail(TQueueHeader h) {
  if (h.Count <= 0 || h.TailTag != (kTailMagic ^ static_cast<uint32_t>(h.EndIndex))) return;
  if (static_cast<int64_t>(h.Head) + h.Count != h.EndIndex) return;
  const int64_t covered = h.TailCount == 0 ? 1 : h.TailCount;
  // Part of the last append has been taken out already, so it was on the
  // disk whole.
  if (covered > h.Count) return;
  uint32_t crc = 0xFFFFFFFFu;
  QByteArray slot(kQueueRecordSize, '\0');
  for (int64_t i = h.EndIndex - covered; i < h.EndIndex; ++i) {
    if (PReadAll(FIo, FHandle, slot.data(), kQueueRecordSize, QueueSlotOffset(i)) !=
        kQueueRecordSize) {
      return;
    }
    crc = CrcOverRecord(crc, slot);
  }
  if ((crc ^ 0xFFFFFFFFu) == h.TailCrc) return;
  // The header reached the disk but not all of its records did: the append
  // that wrote them never returned, so nobody was told they were kept. The
  // whole of it goes, never a trade without some of its details.
  h.Count -= static_cast<int32_t>(covered);
  h.EndIndex -= static_cast<int32_t>(covered);
  if (h.Count == 0) h.Head = 0;
  h.TailTag = 0;
  h.TailCrc = 0;
  h.TailCount = 0;
  if (WriteHeader(h)) Sync();
  WriteLog(LOG_ERROR, QStringLiteral("记录队列最后 %1 条记录未写完整，已舍弃：%2 slot %3")
                          .arg(covered)
                          .arg(FFileName)
                          .arg(h.EndIndex));
}

bool TMidData::WriteHeader(TQueueHeader h) {
  h.Checksum = h.Sum();
  const auto bytes = EncodeHeader(h);
  // One write inside the first page: a killed process leaves the old
  // header or the new one, never a mix.
  return PWriteAll(FIo, FHandle, bytes.data(), kHeaderWithTail, kQueueHeaderOffset);
}

bool TMidData::Sync() { return FIo.DataSync(FHandle) == 0; }

bool TMidData::Failed(TFault fault) {
  std::lock_guard guard(*FMutex);
  // A write fault asks more of the re-check than a read fault; it stays
  // until something was written again.
  if (FFault != TFault::Write) FFault = fault;
  FLastCheck = FIo.Now();
  FWorking.store(false);
  return false;
}

bool TMidData::Succeeded() {
  std::lock_guard guard(*FMutex);
  FFault = TFault::None;
  FWorking.store(true);
  return true;
}

bool TMidData::Working() {
  if (FWorking.load()) return true;
  std::lock_guard guard(*FMutex);
  if (FWorking.load()) return true;
  const auto now = FIo.Now();
  if (now - FLastCheck < kRecheckInterval) return false;
  FLastCheck = now;
  return Recheck();
}

bool TMidData::Recheck() {
  TQueueHeader h;
  bool complete = false;
  if (FHandle < 0 || !ReadHeaderAt(FIo, FHandle, h, complete) || !HeaderIsSound(h, complete)) {
    return false;
  }
  // After a failed write the disk must take a write again: the header goes
  // back as it stands.
  if (FFault == TFault::Write && (!WriteHeader(h) || !Sync())) return false;
  WriteLog(LOG_WARN, QStringLiteral("记录队列恢复可用：%1").arg(FFileName));
  return Succeeded();
}

bool TMidData::ReadHeader(TQueueHeader& header) {
  std::lock_guard guard(*FMutex);
  bool complete = false;
  if (FHandle < 0 || !ReadHeaderAt(FIo, FHandle, header, complete) || !complete) {
    return Failed(TFault::Read);
  }
  return true;
}

int TMidData::Count() {
  TQueueHeader h;
  return ReadHeader(h) ? h.Count : 0;
}

bool TMidData::Allocate(int n) {
  if (n < 1) return false;
  std::lock_guard guard(*FMutex);
  if (FHandle < 0) return false;
  TQueueHeader h;
  bool complete = false;
  if (!ReadHeaderAt(FIo, FHandle, h, complete)) return Failed(TFault::Read);
  if (!complete) h = TQueueHeader{};
  if (h.Capacity < 0 || h.Capacity > INT32_MAX - n) return Failed();
  // The new slots begin past the slots the header owns and past whatever the
  // file holds: bytes already there are never zeroed, so a header that lost
  // its capacity cannot wipe records. (Beyond the slots lie only the zeros
  // of a growth that was cut short.)
  const int64_t length = FileLength(FHandle);
  if (length < 0) return Failed(TFault::Read);
  const int64_t begin = std::max(QueueSlotOffset(h.Capacity), length);
  const int64_t end = QueueSlotOffset(static_cast<int64_t>(h.Capacity) + n);
  if (FOptions.sparse) {
    if (end > length && ::ftruncate(FHandle, end) != 0) return Failed();
  } else {
    // Zeros written in large pieces and synced once. Real zero blocks
    // rather than a sparse tail: later appends then overwrite data in place
    // and their sync needs no block allocation.
    static const std::vector<char> zeros(1 << 20, '\0');
    for (int64_t at = begin; at < end;) {
      const int64_t piece = std::min<int64_t>(end - at, static_cast<int64_t>(zeros.size()));
      if (!PWriteAll(FIo, FHandle, zeros.data(), piece, at)) return Failed();
      at += piece;
    }
  }
  // The slots are on the disk before a header counts them, so a header
  // never names more slots than the file holds.
  if (!Sync()) return Failed();
  if (h.Capacity == 0) {
    // A new file: the whole header area is part of what was zeroed.
    h = TQueueHeader{};
  }
  h.Capacity += n;
  if (!WriteHeader(h) || !Sync()) return Failed();
  return Succeeded();
}

bool TMidData::Append(QByteArrayView record) { return AppendRecords({&record, 1}); }

bool TMidData::AppendUnit(const std::vector<QByteArray>& records) {
  std::vector<QByteArrayView> views(records.begin(), records.end());
  return AppendRecords(views);
}

bool TMidData::AppendRecords(std::span<const QByteArrayView> records) {
  if (records.empty()) return false;
  for (QByteArrayView record : records) {
    if (record.size() != kQueueRecordSize) return false;
  }
  const int64_t n = static_cast<int64_t>(records.size());
  std::lock_guard guard(*FMutex);
  TQueueHeader h;
  if (!ReadHeader(h)) return false;
  if (h.Count == 0) h.Head = 0;
  const int64_t slot = static_cast<int64_t>(h.Head) + h.Count;
  if (slot + n > INT32_MAX) return false;
  if (slot + n > h.Capacity) {
    // Full (a file from elsewhere, or a growth that failed before), or too
    // full for this unit: grow first, never write past the slots the header
    // owns.
    const int64_t missing = slot + n - h.Capacity;
    const int64_t grow = (missing + kQueueGrowthStep - 1) / kQueueGrowthStep * kQueueGrowthStep;
    if (grow > INT32_MAX || !Allocate(static_cast<int>(grow))) return Failed();
    TQueueHeader grown;
    if (!ReadHeader(grown)) return false;
    h.Capacity = grown.Capacity;
    if (slot + n > h.Capacity) return Failed();
  }
  // The slots in one write; the header that counts them comes after.
  QByteArray bytes;
  bytes.reserve(n * kQueueRecordSize);
  for (QByteArrayView record : records) bytes.append(record);
  if (!PWriteAll(FIo, FHandle, bytes.constData(), bytes.size(), QueueSlotOffset(slot))) {
    return Failed();
  }
  const TQueueHeader before = h;
  h.Count += static_cast<int32_t>(n);
  h.EndIndex = h.Head + h.Count;
  h.TailTag = kTailMagic ^ static_cast<uint32_t>(h.EndIndex);
  h.TailCrc = QueueRecordsCrc(records);
  // One record keeps the form of files written before units.
  h.TailCount = n > 1 ? static_cast<uint32_t>(n) : 0;
  if (!WriteHeader(h)) return Failed();
  if (!Sync()) {
    // The caller is told the records are not kept, so they must not stay
    // counted in the page cache either.
    TQueueHeader old = before;
    if (old.Count == 0) old.Head = 0;
    WriteHeader(old);
    return Failed();
  }
  Succeeded();
  if (h.Capacity - h.EndIndex <= kQueueGrowthStep) {
    if (!Allocate(kQueueGrowthStep)) {
      WriteLog(LOG_WARN, QStringLiteral("记录队列扩展空间失败：%1").arg(FFileName));
    }
  }
  return true;
}

void TMidData::Peek(bool& ok, QByteArray& record) { PeekAt(0, ok, record); }

void TMidData::PeekAt(int position, bool& ok, QByteArray& record) {
  ok = false;
  record.fill('\0', kQueueRecordSize);
  std::lock_guard guard(*FMutex);
  TQueueHeader h;
  if (!ReadHeader(h)) return;
  if (position < 0 || position >= h.Count) return;
  const int64_t n = PReadAll(FIo, FHandle, record.data(), kQueueRecordSize,
                             QueueSlotOffset(int64_t{h.Head} + position));
  if (n < 0) {
    Failed(TFault::Read);
    return;
  }
  ok = n == kQueueRecordSize;
}

bool TMidData::Remove(int n) {
  if (n < 1) return false;
  std::lock_guard guard(*FMutex);
  TQueueHeader h;
  if (!ReadHeader(h)) return false;
  if (h.Count - n < 1) {
    h.Count = 0;
    h.Head = 0;
  } else {
    h.Count -= n;
    h.Head += n;
  }
  if (!WriteHeader(h) || !Sync()) return Failed();
  return Succeeded();
}

bool TMidData::RewriteKey(int position, QStringView key) {
  std::lock_guard guard(*FMutex);
  TQueueHeader h;
  if (!ReadHeader(h)) return false;
  if (position < 0 || position >= h.Count) return false;
  const QByteArray gbk = platform::GbkCut(key, kConsQueueKeyCapacity);
  QByteArray field(1 + kConsQueueKeyCapacity, '\0');
  field[0] = static_cast<char>(gbk.size());
  std::memcpy(field.data() + 1, gbk.constData(), static_cast<size_t>(gbk.size()));
  const int64_t at = QueueSlotOffset(int64_t{h.Head} + position) + kConsQueueKeyOffset;
  if (!PWriteAll(FIo, FHandle, field.constData(), field.size(), at) || !Sync()) return Failed();
  return Succeeded();
}

// A camera frame as the engine announces it: the first notice's text (the
// block size), the frame header offsets the engine reported and the shared
// block itself, all arbitrary; the conversion must drop what does not fit.
//
// Input: three little-endian int32 offsets (width, height, pixels), a
// length byte and that many bytes of notice text, then the block.
#include "engine/ConnEKTO.h"
#include "platform/WorkerPool.h"

#include "FuzzFiles.h"
#include "QuietLogs.h"

#include <QCoreApplication>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

int32_t Le32(const uint8_t* p) {
  return static_cast<int32_t>(uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 |
                              uint32_t{p[3]} << 24);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  static QCoreApplication app(*argc, *argv);
  platform::InitWorkerPool();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::QuietLogs();
  if (size < 13) return 0;
  const size_t noticeLength = data[12];
  if (size < 13 + noticeLength) return 0;
  const QString notice = QString::fromLatin1(reinterpret_cast<const char*>(data + 13),
                                             static_cast<qsizetype>(noticeLength));
  const uint8_t* block = data + 13 + noticeLength;
  const size_t blockSize = size - 13 - noticeLength;

  TEKTO client(0);
  // A block name of this process alone: tests beside it use blocks too.
  client.ShmName = QStringLiteral("velmora-fuzz-%1").arg(::getpid());
  int64_t tick = 0;
  client.Clock = [&tick] { return tick += 100000; };
  {
    std::lock_guard guard(client.FrameLock);
    client.FrameShm.frame_width_byte_offset = Le32(data);
    client.FrameShm.frame_height_byte_offset = Le32(data + 4);
    client.FrameShm.frame_offset = Le32(data + 8);
  }
  const std::string name = "/" + client.ShmName.toStdString();
  if (blockSize > 0) {
    const int fd = ::shm_open(name.c_str(), O_CREAT | O_RDWR | O_TRUNC, 0600);
    fuzz::Require(fd >= 0 && ::ftruncate(fd, static_cast<off_t>(blockSize)) == 0 &&
                  ::write(fd, block, blockSize) == static_cast<ssize_t>(blockSize));
    ::close(fd);
  }
  // The first notice takes the size and opens the block; it posts no job
  // while frames are off, and the conversion runs here instead.
  client.FrameEnabled.store(false);
  client.FrameNotice(notice);
  client.FrameEnabled.store(true);
  client.DoShareMemory();
  client.DoShareMemory();
  {
    std::lock_guard guard(client.FrameLock);
    if (!client.FrameBitmap.isNull()) {
      fuzz::Require(int64_t{client.FrameBitmap.width()} * client.FrameBitmap.height() * 3 <=
                    static_cast<int64_t>(blockSize));
    }
  }
  client.Stop();
  if (blockSize > 0) ::shm_unlink(name.c_str());
  return 0;
}

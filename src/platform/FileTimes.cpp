/*
 * Asks statx for a file's times and turns them into UTC values of whole milliseconds. Only when
 * the kernel lacks statx does plain stat stand in, and then no creation time is given.
 */
#include "platform/FileTimes.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <cerrno>

namespace platform {

namespace {

QDateTime FromParts(long long sec, long long nsec) {
  // Drops what is below a millisecond: 1 s and 500900000 ns give 1500 ms.
  return QDateTime::fromMSecsSinceEpoch(sec * 1000 + nsec / 1000000, Qt::UTC);
}

}  // namespace

std::optional<TFileTimes> ReadFileTimes(const QString& path) {
  if (path.isEmpty()) return std::nullopt;
  const QByteArray name = QFile::encodeName(path);
  struct statx sx {};
  if (::statx(AT_FDCWD, name.constData(), 0, STATX_BTIME | STATX_MTIME | STATX_ATIME, &sx) == 0) {
    TFileTimes times;
    // The mask says which fields were filled in; without this bit stx_btime holds no creation
    // time.
    if (sx.stx_mask & STATX_BTIME)
      times.created = FromParts(sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec);
    times.modified = FromParts(sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec);
    times.accessed = FromParts(sx.stx_atime.tv_sec, sx.stx_atime.tv_nsec);
    return times;
  }
  if (errno != ENOSYS) return std::nullopt;
  // A kernel without statx.
  struct stat st {};
  if (::stat(name.constData(), &st) != 0) return std::nullopt;
  TFileTimes times;
  times.modified = FromParts(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
  times.accessed = FromParts(st.st_atim.tv_sec, st.st_atim.tv_nsec);
  return times;
}

}  // namespace platform

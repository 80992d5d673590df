/*
 * Puts new bytes under a name by way of a synced sibling file and a rename. Up to the rename a
 * failure removes the sibling and leaves the target as it was; afterwards only the folder sync
 * remains, whose result does not count.
 */
#include "platform/AtomicFile.h"

#include <QFile>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

void SyncFolder(const QByteArray& file) {
  const qsizetype slash = file.lastIndexOf('/');
  // "/etc/a" gives "/etc", "/a" gives "/" and a bare "a" gives ".".
  const QByteArray folder = slash > 0 ? file.left(slash) : QByteArray(slash == 0 ? "/" : ".");
  const int dfd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}

}  // namespace

bool WriteFileAtomically(const QString& path, QByteArrayView data, mode_t mode) {
  const QByteArray target = QFile::encodeName(path);
  struct stat st {};
  if (::stat(target.constData(), &st) == 0) {
    // A rename needs write permission on the folder only, so it would replace a read-only file
    // unless refused here.
    if (!S_ISREG(st.st_mode) || (st.st_mode & S_IWUSR) == 0) return false;
  }
  static std::atomic<unsigned> counter{0};
  // The process id keeps processes apart, the counter keeps threads and repeated calls apart.
  const QByteArray temp = target + ".tmp." + QByteArray::number(::getpid()) + "." +
                          QByteArray::number(counter.fetch_add(1));
  const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return false;
  // The umask must not widen or narrow what the caller asked for.
  bool ok = ::fchmod(fd, mode) == 0 &&
            WriteAll(fd, data.data(), static_cast<size_t>(data.size())) && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  if (ok) ok = ::rename(temp.constData(), target.constData()) == 0;
  if (!ok) {
    ::unlink(temp.constData());
    return false;
  }
  SyncFolder(target);
  return true;
}

}  // namespace platform

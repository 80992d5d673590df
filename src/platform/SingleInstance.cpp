#include "platform/SingleInstance.h"

#include <QFile>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

namespace platform {

TInstanceLock::TInstanceLock(const QString& path) {
  const QByteArray name = QFile::encodeName(path);
  // Close-on-exec: a program we launch (the recognition engine) must not
  // inherit the lock and keep it after we are gone.
  int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0 && errno == EACCES) {
    // A program folder the user may not write to still has the file from
    // the installation; a read-only descriptor can be locked as well.
    fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  }
  if (fd < 0) return;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return;
  }
  int rc;
  do {
    rc = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    result_ = errno == EWOULDBLOCK ? TInstanceLockResult::AlreadyRunning
                                   : TInstanceLockResult::NotALockFile;
    ::close(fd);
    return;
  }
  fd_ = fd;
  result_ = TInstanceLockResult::Acquired;
}

TInstanceLock::~TInstanceLock() { Release(); }

void TInstanceLock::Release() {
  if (fd_ < 0) return;
  ::flock(fd_, LOCK_UN);
  ::close(fd_);
  fd_ = -1;
}

}  // namespace platform

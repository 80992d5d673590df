/*
 * Opens a POSIX shared-memory object and maps it in the constructor; a step that fails leaves its
 * errno in error_ and returns with no mapping. The descriptor stays open beside the mapping,
 * because ReadableSize asks it for the block's present size.
 */
#include "platform/SharedMemoryView.h"

#include <QFile>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

namespace platform {

SharedMemoryView::SharedMemoryView(const QString& name) : name_(name.trimmed()) {
  if (name_.isEmpty()) {
    error_ = EINVAL;
    return;
  }
  const QByteArray path = "/" + QFile::encodeName(name_);
  fd_ = ::shm_open(path.constData(), O_RDONLY | O_CLOEXEC, 0);
  if (fd_ < 0) {
    error_ = errno;
    return;
  }
  struct stat st {};
  if (::fstat(fd_, &st) != 0) {
    error_ = errno;
    return;
  }
  // mmap refuses a length of zero, so a block created but not yet sized ends here as ENODATA.
  if (st.st_size <= 0) {
    error_ = ENODATA;
    return;
  }
  void* view = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_SHARED, fd_, 0);
  if (view == MAP_FAILED) {
    error_ = errno;
    return;
  }
  data_ = static_cast<const unsigned char*>(view);
  size_ = static_cast<size_t>(st.st_size);
}

SharedMemoryView::~SharedMemoryView() {
  if (data_ != nullptr) ::munmap(const_cast<unsigned char*>(data_), size_);
  if (fd_ >= 0) ::close(fd_);
}

size_t SharedMemoryView::ReadableSize() const {
  if (data_ == nullptr) return 0;
  struct stat st {};
  if (::fstat(fd_, &st) != 0 || st.st_size < 0) return 0;
  const auto now = static_cast<size_t>(st.st_size);
  // Mapped 4096 and since shrunk to 1024 gives 1024; grown to 8192 still gives 4096, the length
  // mapped.
  return now < size_ ? now : size_;
}

}  // namespace platform

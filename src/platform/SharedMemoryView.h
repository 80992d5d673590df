#pragma once
// A read-only view of a named shared-memory block that another program
// creates and fills (the recognition engine's camera frames). The block is
// the POSIX object "/" + name; the whole of it is mapped for reading.

#include <QString>

#include <cstddef>

namespace platform {

class SharedMemoryView {
 public:
  SharedMemoryView() = default;
  // The name is trimmed; an empty name, a block that does not exist or one
  // that cannot be mapped leaves the view empty (Error() tells why).
  explicit SharedMemoryView(const QString& name);
  ~SharedMemoryView();
  SharedMemoryView(const SharedMemoryView&) = delete;
  SharedMemoryView& operator=(const SharedMemoryView&) = delete;

  bool IsOpen() const { return data_ != nullptr; }
  const unsigned char* Data() const { return data_; }
  // Bytes mapped when the view was opened.
  size_t Size() const { return size_; }
  // Bytes that can be read now: the creator may have shrunk the block since,
  // and touching mapped pages past its end would kill the process.
  size_t ReadableSize() const;
  const QString& Name() const { return name_; }
  // errno of the failed open or map; 0 when the view is open.
  int Error() const { return error_; }

 private:
  QString name_;
  int fd_ = -1;
  const unsigned char* data_ = nullptr;
  size_t size_ = 0;
  int error_ = 0;
};

}  // namespace platform

#pragma once
// The engine client's read-only view of the camera-frame block.

#include <QString>

#include <cstdint>
#include <memory>

#include "platform/SharedMemoryView.h"

class TShareMemoryClient {
 public:
  // An empty name, or a block that does not exist, leaves the view empty.
  // `size` is what the creator announced; the view is as large as the block
  // really is.
  TShareMemoryClient(const QString& name, int32_t size);
  ~TShareMemoryClient();
  TShareMemoryClient(const TShareMemoryClient&) = delete;
  TShareMemoryClient& operator=(const TShareMemoryClient&) = delete;

  // The view's first byte, or nothing.
  const unsigned char* Memory() const { return view_->IsOpen() ? view_->Data() : nullptr; }
  // Bytes that may be read from Memory() now.
  size_t ReadableSize() const { return view_->ReadableSize(); }
  const QString& Name() const { return view_->Name(); }
  int32_t AnnouncedSize() const { return size_; }
  int Error() const { return view_->Error(); }

 private:
  std::unique_ptr<platform::SharedMemoryView> view_;
  int32_t size_;
};

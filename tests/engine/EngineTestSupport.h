#pragma once
// What the engine tests share: the main-log lines captured from the debugger
// output, and a frame block laid out by hand the way the engine lays it out.

#include <QString>
#include <QStringList>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>

#include "Public/LogUtils.h"

// The main-log lines (level 6) written while it lives.
class LogCapture {
 public:
  LogCapture() {
    SetDebugSink([this](QStringView line) {
      static const QString tag = QStringLiteral("[MSG]:");
      const qsizetype at = line.indexOf(tag);
      if (at < 0) return;
      std::lock_guard guard(m_);
      lines_ << line.mid(at + tag.size()).toString();
    });
  }
  ~LogCapture() { ResetDebugSink(); }
  QStringList Lines() {
    std::lock_guard guard(m_);
    return lines_;
  }
  void Clear() {
    std::lock_guard guard(m_);
    lines_.clear();
  }

 private:
  std::mutex m_;
  QStringList lines_;
};

// A shared-memory block written by the test; removed at the end.
class TestBlock {
 public:
  TestBlock(const QString& name, int64_t size) : name_("/" + name.toStdString()), size_(size) {
    fd_ = ::shm_open(name_.c_str(), O_CREAT | O_RDWR, 0600);
    if (fd_ >= 0 && ::ftruncate(fd_, size) == 0) {
      void* p =
          ::mmap(nullptr, static_cast<size_t>(size), PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
      if (p != MAP_FAILED) data_ = static_cast<unsigned char*>(p);
    }
  }
  ~TestBlock() {
    if (data_ != nullptr) ::munmap(data_, static_cast<size_t>(size_));
    if (fd_ >= 0) ::close(fd_);
    ::shm_unlink(name_.c_str());
  }
  TestBlock(const TestBlock&) = delete;
  TestBlock& operator=(const TestBlock&) = delete;

  bool Ok() const { return data_ != nullptr; }
  unsigned char* Data() { return data_; }
  int64_t Size() const { return size_; }
  // Big-endian, as the engine writes the picture size.
  void Put16(int64_t at, int value) {
    data_[at] = static_cast<unsigned char>(value >> 8);
    data_[at + 1] = static_cast<unsigned char>(value);
  }
  // A picture whose every byte tells where it is: red x, green y, blue
  // a mix of both and the seed.
  void PaintPixels(int64_t at, int width, int height, int seed = 0) {
    unsigned char* p = data_ + at;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x, p += 3) {
        p[0] = static_cast<unsigned char>(x);
        p[1] = static_cast<unsigned char>(y);
        p[2] = static_cast<unsigned char>(x * 7 + y * 13 + seed);
      }
    }
  }

 private:
  std::string name_;
  int64_t size_;
  int fd_ = -1;
  unsigned char* data_ = nullptr;
};

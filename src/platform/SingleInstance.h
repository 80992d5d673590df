#pragma once
// One running instance per program folder. The lock is an flock() on a file
// in the program folder: the kernel frees it when the process ends in any
// way, so a crashed instance never blocks the next start.

#include <QString>

namespace platform {

enum class TInstanceLockResult {
  // This process now holds the lock.
  Acquired,
  // Another process holds it.
  AlreadyRunning,
  // The name is taken by something that cannot be locked (a folder, a file
  // that cannot be opened).
  NotALockFile,
};

class TInstanceLock {
 public:
  // Tries once, without waiting.
  explicit TInstanceLock(const QString& path);
  ~TInstanceLock();
  TInstanceLock(const TInstanceLock&) = delete;
  TInstanceLock& operator=(const TInstanceLock&) = delete;

  TInstanceLockResult Result() const { return result_; }
  bool Held() const { return fd_ >= 0; }
  // Gives the lock up; the file stays, so that a waiting start can take it.
  void Release();

 private:
  int fd_ = -1;
  TInstanceLockResult result_ = TInstanceLockResult::NotALockFile;
};

}  // namespace platform

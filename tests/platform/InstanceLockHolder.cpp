// A second process for the instance-lock tests: takes the lock given on the
// command line, says what happened on stdout, and keeps the lock until its
// stdin closes.
#include "platform/SingleInstance.h"

#include <QString>

#include <unistd.h>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  platform::TInstanceLock lock(QString::fromLocal8Bit(argv[1]));
  switch (lock.Result()) {
    case platform::TInstanceLockResult::Acquired:
      std::puts("held");
      break;
    case platform::TInstanceLockResult::AlreadyRunning:
      std::puts("running");
      break;
    case platform::TInstanceLockResult::NotALockFile:
      std::puts("notlock");
      break;
  }
  std::fflush(stdout);
  if (!lock.Held()) return 1;
  char c;
  while (::read(0, &c, 1) > 0) {
  }
  return 0;
}

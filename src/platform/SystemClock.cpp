/*
 * Sets the machine's real-time clock and hands out the process-wide clock and notice objects. The
 * clock is made on first request under a mutex; callers share ownership, so one they hold stays
 * usable after SetSystemClock swaps it. Setting the time sends no notice by itself:
 * BroadcastTimeChange is a separate call.
 */
#include "platform/SystemClock.h"

#include <QCoreApplication>
#include <QThread>

#include <time.h>
#include <mutex>

namespace platform {

namespace {

class TPosixClock final : public TSystemClock {
 public:
  bool SetLocalTime(const QDateTime& local) override {
    if (!local.isValid()) return false;
    const qint64 ms = local.toMSecsSinceEpoch();
    // Refusing moments before 1970 also keeps the remainder below from going negative, which
    // clock_settime would reject.
    if (ms < 0) return false;
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(ms / 1000);
    // 1500 ms becomes 1 s and 500000000 ns.
    ts.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
    return ::clock_settime(CLOCK_REALTIME, &ts) == 0;
  }
  void BroadcastTimeChange() override { emit TSystemNotices::Instance()->TimeChanged(); }
};

std::mutex& ClockLock() {
  static std::mutex lock;
  return lock;
}

std::shared_ptr<TSystemClock>& CurrentClock() {
  static std::shared_ptr<TSystemClock> clock;
  return clock;
}

}  // namespace

std::shared_ptr<TSystemClock> SystemClock() {
  std::lock_guard guard(ClockLock());
  auto& clock = CurrentClock();
  if (!clock) clock = std::make_shared<TPosixClock>();
  return clock;
}

void SetSystemClock(std::shared_ptr<TSystemClock> clock) {
  std::lock_guard guard(ClockLock());
  CurrentClock() = std::move(clock);
}

TSystemNotices* TSystemNotices::Instance() {
  static TSystemNotices* notices = [] {
    auto* n = new TSystemNotices;
    // Receivers on the GUI thread get the notices there, whichever thread
    // asked first.
    if (auto* app = QCoreApplication::instance()) n->moveToThread(app->thread());
    return n;
  }();
  return notices;
}

}  // namespace platform

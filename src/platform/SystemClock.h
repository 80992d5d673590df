#pragma once
// The PC's wall clock, and the notices the program sends itself when the
// clock or its date and time formats change. Setting the clock needs the
// right to (CAP_SYS_TIME); without it the clock layer says no and nothing
// changes.

#include <QDateTime>
#include <QObject>

#include <memory>

namespace platform {

class TSystemClock {
 public:
  virtual ~TSystemClock() = default;
  // Sets the wall clock to that local moment, to the millisecond. False when
  // the process may not set the clock or the kernel refuses the moment.
  virtual bool SetLocalTime(const QDateTime& local) = 0;
  // Tells the program that the clock was, or may have been, set.
  virtual void BroadcastTimeChange() = 0;
};

// The clock in use: the real one unless a test put a fake in its place.
std::shared_ptr<TSystemClock> SystemClock();
// An empty pointer puts the real clock back.
void SetSystemClock(std::shared_ptr<TSystemClock> clock);

// Program-wide notices. Screens that show times or dates connect to them.
class TSystemNotices : public QObject {
  Q_OBJECT
 public:
  static TSystemNotices* Instance();

 signals:
  void TimeChanged();
  void LocaleFormatsChanged();

 private:
  TSystemNotices() = default;
};

}  // namespace platform

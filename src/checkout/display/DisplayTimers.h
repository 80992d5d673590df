#pragma once
// The customer display's timers and clock behind a small seam: the form runs
// on Qt timers and the wall clock, the tests on a clock they move by hand.

#include <QDateTime>

#include <functional>
#include <memory>

class IRuleTimer {
 public:
  virtual ~IRuleTimer() = default;
  virtual void Start() = 0;
  virtual void Stop() = 0;
  virtual bool Enabled() const = 0;
  // Takes effect from the next start (a running timer is restarted).
  virtual void SetInterval(int ms) = 0;
  virtual int Interval() const = 0;
};

class ITimerSource {
 public:
  virtual ~ITimerSource() = default;
  // A timer that calls `tick` every `intervalMs` while it is enabled.
  virtual std::unique_ptr<IRuleTimer> MakeTimer(int intervalMs, bool enabled,
                                                std::function<void()> tick) = 0;
  virtual QDateTime Now() const = 0;
};

// Qt timers of the calling thread (the GUI thread) and the local time.
ITimerSource& QtTimerSource();

#pragma once
// The display's timers and clock on a time the test moves by hand: Advance
// fires every tick that falls due, in time order, as Qt timers would.

#include "checkout/display/DisplayTimers.h"

#include <algorithm>
#include <memory>
#include <vector>

class ManualClock : public ITimerSource {
 public:
  explicit ManualClock(QDateTime start = QDateTime(QDate(2024, 5, 6), QTime(11, 30, 0)))
      : now_(std::move(start)) {}

  std::unique_ptr<IRuleTimer> MakeTimer(int intervalMs, bool enabled,
                                        std::function<void()> tick) override {
    auto timer = std::make_unique<Timer>(this, intervalMs, std::move(tick));
    timers_.push_back(timer.get());
    if (enabled) timer->Start();
    return timer;
  }
  QDateTime Now() const override { return now_.addMSecs(elapsed_); }

  // Moves time on by `ms`, firing what falls due on the way.
  void Advance(qint64 ms) {
    const qint64 end = elapsed_ + ms;
    for (;;) {
      Timer* next = nullptr;
      for (Timer* t : timers_) {
        if (t->enabled && t->due <= end && (!next || t->due < next->due)) next = t;
      }
      if (!next) break;
      elapsed_ = next->due;
      next->due += next->interval;
      next->tick();
    }
    elapsed_ = end;
  }

 private:
  struct Timer : IRuleTimer {
    Timer(ManualClock* c, int ms, std::function<void()> t)
        : clock(c), interval(ms), tick(std::move(t)) {}
    ~Timer() override { std::erase(clock->timers_, this); }
    void Start() override {
      enabled = true;
      due = clock->elapsed_ + interval;
    }
    void Stop() override { enabled = false; }
    bool Enabled() const override { return enabled; }
    void SetInterval(int ms) override {
      interval = ms;
      if (enabled) Start();
    }
    int Interval() const override { return interval; }
    ManualClock* clock;
    int interval;
    std::function<void()> tick;
    bool enabled = false;
    qint64 due = 0;
  };
  QDateTime now_;
  qint64 elapsed_ = 0;
  std::vector<Timer*> timers_;
};

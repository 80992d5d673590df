/*
 * Implements the timer and clock seam on Qt: the source makes repeating timers, started at once
 * when asked, and one shared source serves every caller of QtTimerSource.
 */
#include "checkout/display/DisplayTimers.h"

#include <QTimer>

namespace {

class QtRuleTimer : public IRuleTimer {
 public:
  QtRuleTimer(int intervalMs, bool enabled, std::function<void()> tick) {
    timer_.setInterval(intervalMs);
    // The connection has no receiver object and ends with timer_, so whatever the tick captures
    // must outlive this object.
    QObject::connect(&timer_, &QTimer::timeout, [t = std::move(tick)] { t(); });
    if (enabled) timer_.start();
  }
  void Start() override { timer_.start(); }
  void Stop() override { timer_.stop(); }
  bool Enabled() const override { return timer_.isActive(); }
  void SetInterval(int ms) override { timer_.setInterval(ms); }
  int Interval() const override { return timer_.interval(); }

 private:
  QTimer timer_;
};

class QtSource : public ITimerSource {
 public:
  std::unique_ptr<IRuleTimer> MakeTimer(int intervalMs, bool enabled,
                                        std::function<void()> tick) override {
    return std::make_unique<QtRuleTimer>(intervalMs, enabled, std::move(tick));
  }
  QDateTime Now() const override { return QDateTime::currentDateTime(); }
};

}  // namespace

ITimerSource& QtTimerSource() {
  static QtSource source;
  return source;
}

#pragma once
// The time synchronisation: the PC's clock set to the database server's
// when the two differ by more than ten seconds.

#include "Public/DateTimeUtils.h"

#include <QString>

#include <functional>

class TTimeSync {
 public:
  // Reads the database server's present time; false when it cannot.
  using TServerTime = std::function<bool(TDateTime& serverTime)>;
  // The PC's present time.
  using TNow = std::function<TDateTime()>;
  // Sets the PC's clock (SetPCTime); false when it was not set.
  using TSetClock = std::function<bool(TDateTime local)>;
  // The two bars (total, detail) in percent, and the message line.
  using TProgress = std::function<void(int total, int detail)>;
  using TInfo = std::function<void(const QString& text)>;

  static constexpr int64_t kThresholdMs = 10000;

  // By default the server time comes from the run-time context's pool, the
  // present from the PC and the clock is set through the clock layer.
  TTimeSync(TServerTime serverTime = {}, TNow now = NowDateTime, TSetClock setClock = {});

  enum class TResult { Done, ReadFailed, SetFailed };
  // One run: both bars end at 100 and the running flag clears, whatever
  // happens on the way.
  TResult Run(const TProgress& progress, const TInfo& info);
  bool Running() const { return running_; }

  static QString ResultText(TResult result);

 private:
  TServerTime serverTime_;
  TNow now_;
  TSetClock setClock_;
  bool running_ = false;
};

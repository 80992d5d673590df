// The time synchronisation: the PC's clock follows the server's only beyond
// ten seconds, through the clock layer, and every run ends with both bars
// full.

#include "backoffice/TimeSync.h"

#include "platform/SystemClock.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

namespace {

// Notes every time it is asked to set, even when it then refuses, so a test can tell a refused
// attempt from none at all.
class FakeClock : public platform::TSystemClock {
 public:
  bool SetLocalTime(const QDateTime& local) override {
    set.push_back(local);
    return accept;
  }
  void BroadcastTimeChange() override {}
  bool accept = true;
  std::vector<QDateTime> set;
};

// Puts the fake in place for one test. The destructor takes it out again even when an ASSERT
// leaves the test early.
class ClockLayer {
 public:
  ClockLayer() : clock(std::make_shared<FakeClock>()) { platform::SetSystemClock(clock); }
  ~ClockLayer() { platform::SetSystemClock(nullptr); }
  std::shared_ptr<FakeClock> clock;
};

const TDateTime kServer = *EncodeDateTime({2024, 3, 1, 12, 0, 0, 0});
// A TDateTime counts in days, so one second is 1/86400.
constexpr double kSecond = 1.0 / 86400;

struct SyncCase {
  const char* name;
  // Positive when the PC is ahead of the server, negative when it is behind.
  double pcAheadSeconds;
  bool readOk;
  bool clockAccepts;
  bool expectSet;
  TTimeSync::TResult result;
};

class TimeSync : public testing::TestWithParam<SyncCase> {};

// Exactly ten seconds either way leaves the clock alone; 10.5 sets it.
TEST_P(TimeSync, SetsTheClockOnlyBeyondTenSeconds) {
  const SyncCase& c = GetParam();
  ClockLayer layer;
  layer.clock->accept = c.clockAccepts;
  // The first function reads the server's time, the second the PC's. The time is filled in even
  // when the read reports failure, so it is the returned false that must stop the run.
  TTimeSync sync(
      [&](TDateTime& t) {
        t = kServer;
        return c.readOk;
      },
      [&] { return kServer + c.pcAheadSeconds * kSecond; });
  std::vector<std::pair<int, int>> bars;
  QStringList infos;
  const auto result = sync.Run(
      [&](int total, int detail) {
        // Running must already hold at the first progress call and still hold at the last.
        EXPECT_TRUE(sync.Running());
        bars.emplace_back(total, detail);
      },
      [&](const QString& t) { infos << t; });
  EXPECT_EQ(result, c.result);
  EXPECT_FALSE(sync.Running());
  ASSERT_EQ(layer.clock->set.size(), c.expectSet ? 1u : 0u);
  if (c.expectSet) {
    // The clock gets the server's time itself, not the difference.
    EXPECT_EQ(layer.clock->set[0], DateTimeToQDateTime(kServer));
  }
  ASSERT_FALSE(bars.empty());
  EXPECT_EQ(bars.front(), std::make_pair(0, 0));
  EXPECT_EQ(bars.back(), std::make_pair(100, 100));
  ASSERT_EQ(infos.size(), 2);
  EXPECT_EQ(infos[0], QStringLiteral("正在进行时间同步..."));
  // The closing text matches the result, so a failed run also ends with full bars but says why.
  EXPECT_EQ(infos[1], TTimeSync::ResultText(c.result));
}

using R = TTimeSync::TResult;
// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, TimeSync, testing::Values(
    SyncCase{"Equal", 0, true, true, false, R::Done},
    SyncCase{"TenSecondsAhead", 10.0, true, true, false, R::Done},
    SyncCase{"TenSecondsBehind", -10.0, true, true, false, R::Done},
    SyncCase{"TenAndAHalfAhead", 10.5, true, true, true, R::Done},
    SyncCase{"TenAndAHalfBehind", -10.5, true, true, true, R::Done},
    SyncCase{"ReadFails", 30, false, true, false, R::ReadFailed},
    SyncCase{"ClockRefuses", 30, true, false, true, R::SetFailed},
    SyncCase{"ClockRefusesButNoChangeNeeded", 3, true, false, false, R::Done}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST(TimeSyncTexts, SayWhatHappened) {
  EXPECT_EQ(TTimeSync::ResultText(R::Done), QStringLiteral("时间同步完成..."));
  EXPECT_EQ(TTimeSync::ResultText(R::ReadFailed),
            QStringLiteral("时间同步失败：无法读取服务器时间"));
  EXPECT_EQ(TTimeSync::ResultText(R::SetFailed), QStringLiteral("时间同步失败：无法设置本机时间"));
}

TEST(TimeSyncTexts, AnErrorWhileReadingStillFillsTheBars) {
  ClockLayer layer;
  // An exception from the reader must not leave Run; it counts as a failed read.
  TTimeSync sync([](TDateTime&) -> bool { throw std::runtime_error("database gone"); });
  std::pair<int, int> last;
  QString info;
  EXPECT_EQ(sync.Run(
                [&](int t, int d) {
                  last = {t, d};
                },
                [&](const QString& t) { info = t; }),
            R::ReadFailed);
  EXPECT_EQ(last, std::make_pair(100, 100));
  EXPECT_EQ(info, TTimeSync::ResultText(R::ReadFailed));
  EXPECT_FALSE(sync.Running());
  // Without a server time the clock must not be touched.
  EXPECT_TRUE(layer.clock->set.empty());
}

}  // namespace

/*
 * Launches small files through LaunchEngineProgram, then drives TEngineStarter on a worker pool
 * with fake launch, minimise and poll actions. The fakes count their calls in atomics because the
 * pool runs them away from the test thread, so the tests wait on a condition with WaitFor instead
 * of reading a result straight after Start. Fixed sleeps are kept for showing that something does
 * not happen. Objects that the fakes capture by reference are declared before the starter, so they
 * outlive it.
 */
#include "shell/menu/EngineStarter.h"

#include "Public/LogUtils.h"
#include "platform/WorkerPool.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "support/TestHome.h"

namespace {

using namespace std::chrono_literals;

// Captures the debugger output while alive.
class DebugLines {
 public:
  DebugLines() {
    // The lock is needed because lines can arrive from pool threads while the test thread is
    // searching them.
    SetDebugSink([this](QStringView line) {
      std::lock_guard guard(lock_);
      lines_ << line.toString();
    });
  }
  // The sink holds a pointer to this object, so it is taken down before the list and the lock are
  // destroyed.
  ~DebugLines() { ResetDebugSink(); }
  bool Has(const QString& part) const {
    std::lock_guard guard(lock_);
    for (const QString& l : lines_) {
      if (l.contains(part)) return true;
    }
    return false;
  }

 private:
  mutable std::mutex lock_;
  QStringList lines_;
};

// Tries the condition before the clock, so one that already holds returns true without sleeping.
// Otherwise it looks again about every 10 ms and gives up once the limit has passed.
template <typename F>
bool WaitFor(F done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// Sets the permissions explicitly, since the execute bit is part of what the launch cases tell
// apart: a plain text file without it is expected to give 31.
void WriteProgram(const TestHome& home, const QString& name, const QByteArray& content,
                  bool executable) {
  home.WriteBytes(name, content);
  QFile::setPermissions(home.File(name), executable
                                             ? QFileDevice::ReadOwner | QFileDevice::ExeOwner |
                                                   QFileDevice::WriteOwner
                                             : QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

struct LaunchCase {
  const char* name;
  const char* path;  // relative to the test home, "" for an empty path
  int code;          // 0: started
};
// Makes a failing case print its name instead of the raw bytes of the struct.
void PrintTo(const LaunchCase& c, std::ostream* os) { *os << c.name; }
class EngineLaunch : public testing::TestWithParam<LaunchCase> {};

TEST_P(EngineLaunch, GivesTheCodeOfItsOutcome) {
  TestHome home;
  WriteProgram(home, QStringLiteral("bin/engine"), "#!/bin/sh\nexit 0\n", true);
  WriteProgram(home, QStringLiteral("bin/readme.txt"), "not a program\n", false);
  // This file has the execute bit but no content the system can run, so the launch gets past the
  // permission and fails later, with 11 instead of 31.
  WriteProgram(home, QStringLiteral("bin/garbage"), QByteArray(64, '\x01'), true);
  const LaunchCase& c = GetParam();
  // The empty case passes a null string and is not joined to the home folder, which would turn it
  // into the path of a folder.
  const QString path = *c.path ? home.File(QString::fromUtf8(c.path)) : QString();
  const TEngineLaunch launch = LaunchEngineProgram(path);
  EXPECT_EQ(launch.Started, c.code == 0);
  EXPECT_EQ(launch.Code, c.code);
  if (c.code == 0) {
    EXPECT_GT(launch.Pid, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, EngineLaunch,
                         testing::Values(LaunchCase{"Program", "bin/engine", 0},
                                         LaunchCase{"EmptyPath", "", 2},
                                         LaunchCase{"MissingFile", "bin/none", 2},
                                         LaunchCase{"MissingFolder", "nowhere/engine", 3},
                                         LaunchCase{"Folder", "bin", 31},
                                         LaunchCase{"NotAProgram", "bin/readme.txt", 31},
                                         LaunchCase{"UnrunnableProgram", "bin/garbage", 11}),
                         [](const testing::TestParamInfo<LaunchCase>& info) {
                           return std::string(info.param.name);
                         });

class EngineStarterTest : public testing::Test {
 protected:
  platform::WorkerPool pool{4};
  std::atomic<int> launches{0}, minimizes{0}, polls{0};

  // Builds the actions around a fixed launch outcome. The ready callback receives the number of
  // the poll, counted from 1, and its answer is what the starter sees as the server state. The
  // lambdas hold the fixture's address, so the actions must not be used after the test.
  TEngineActions Fakes(TEngineLaunch launch, std::function<bool(int)> ready) {
    TEngineActions a;
    a.launch = [this, launch](const QString&) {
      ++launches;
      return launch;
    };
    a.minimize = [this](int64_t) { return ++minimizes, true; };
    a.serverState = [this, ready] { return ready(++polls); };
    return a;
  }
};

TEST_F(EngineStarterTest, ARefusedStartIsLoggedWithItsTextAndNothingIsPolled) {
  DebugLines debug;
  // The poll would answer ready at once, so a starter that polled after a refused launch would
  // show up in EngineReady and in the callback flag.
  TEngineStarter starter(&pool, Fakes({false, 3, 0}, [](int) { return true; }));
  std::atomic<bool> readyCalled{false};
  starter.Start(QStringLiteral("/nowhere/engine"), [&] { readyCalled = true; });
  ASSERT_TRUE(WaitFor([&] { return launches == 1; }, 3s));
  ASSERT_TRUE(WaitFor([&] { return debug.Has(QStringLiteral("code:3 路径名错误")); }, 1s));
  EXPECT_TRUE(debug.Has(QStringLiteral("Ekto Path Non Existent... - /nowhere/engine")));
  // Longer than the one-second poll period, so a poll queued by mistake would have run before the
  // counters are read.
  std::this_thread::sleep_for(1500ms);
  EXPECT_FALSE(starter.EngineStarted());
  EXPECT_FALSE(starter.EngineReady());
  EXPECT_EQ(starter.ShellResult(), 3);
  EXPECT_EQ(polls, 0);
  EXPECT_EQ(minimizes, 0);
  EXPECT_FALSE(readyCalled);
  EXPECT_EQ(pool.PendingCount(&starter), 0);
}

TEST_F(EngineStarterTest, AnEmptyPathIsLoggedAndStartsNothing) {
  DebugLines debug;
  TEngineStarter starter(&pool, TEngineActions{});
  starter.Start(QString(), {});
  // A non-zero result marks the launch as tried. The log is then read without more waiting, so
  // both lines have to be written before the result is set.
  ASSERT_TRUE(WaitFor([&] { return starter.ShellResult() != 0; }, 3s));
  EXPECT_EQ(starter.ShellResult(), 2);
  EXPECT_TRUE(debug.Has(QStringLiteral("Ekto Path Err...")));
  EXPECT_TRUE(debug.Has(QStringLiteral("code:2 文件名错误")));
  EXPECT_FALSE(starter.EngineStarted());
}

TEST_F(EngineStarterTest, PollsDoNotOverlapWhenTheEngineIsSlowerThanThePeriod) {
  std::atomic<int> inside{0}, most{0};
  TEngineActions a = Fakes({true, 0, 4242}, [](int) { return false; });
  // Replaces the fake poll, so this one has to count by itself. It notes how many calls are inside
  // at the same moment and keeps the highest number.
  a.serverState = [&] {
    const int now = ++inside;
    most = std::max(most.load(), now);
    std::this_thread::sleep_for(1300ms);  // the engine's time-out is longer than the period
    --inside;
    ++polls;
    return polls >= 3;
  };
  TEngineStarter starter(&pool, a);
  std::atomic<int> readyCalls{0};
  starter.Start(QStringLiteral("engine"), [&] { ++readyCalls; });
  // Three polls of 1.3 s take at least 3.9 s one after another, well within the 12 s limit.
  ASSERT_TRUE(WaitFor([&] { return starter.EngineReady(); }, 12s));
  EXPECT_EQ(most, 1);
  EXPECT_EQ(polls, 3);
  EXPECT_EQ(readyCalls, 1);
  // After a successful start the result is the process id from the launch; after a refused one it
  // is the error code, such as 3 above.
  EXPECT_EQ(starter.ShellResult(), 4242);
}

TEST_F(EngineStarterTest, CancellingWaitsForARunningPollAndNothingRunsAfterIt) {
  std::atomic<bool> inPoll{false}, gone{false}, ranAfter{false};
  TEngineActions a = Fakes({true, 0, 99}, [](int) { return false; });
  // The flag is tested on both sides of the sleep, so a poll that began before the starter was
  // destroyed and ended after it is caught too.
  a.serverState = [&] {
    if (gone) ranAfter = true;
    inPoll = true;
    std::this_thread::sleep_for(400ms);
    if (gone) ranAfter = true;
    inPoll = false;
    return false;
  };
  a.minimize = [&](int64_t) {
    if (gone) ranAfter = true;
    return true;
  };
  {
    TEngineStarter starter(&pool, a);
    starter.Start(QStringLiteral("engine"), {});
    // Leaves the block while a poll is in its 400 ms sleep, so the starter's destructor has to
    // wait for it. That is why inPoll is false straight afterwards.
    ASSERT_TRUE(WaitFor([&] { return inPoll.load(); }, 5s));
  }
  gone = true;
  EXPECT_FALSE(inPoll);
  // The minimise (due at 5.5 s) and further polls never come.
  std::this_thread::sleep_for(5500ms);
  EXPECT_FALSE(ranAfter);
}

TEST_F(EngineStarterTest, TheWindowIsMinimisedThreeTimesOneSecondApart) {
  std::vector<std::chrono::steady_clock::time_point> at;
  std::mutex lock;
  TEngineActions a = Fakes({true, 0, 77}, [](int) { return false; });
  std::atomic<int64_t> pidSeen{0};
  a.minimize = [&](int64_t pid) {
    std::lock_guard guard(lock);
    pidSeen = pid;
    at.push_back(std::chrono::steady_clock::now());
    // Reports failure each time, which shows that the three attempts do not depend on the result
    // of the one before.
    return false;
  };
  const auto start = std::chrono::steady_clock::now();
  TEngineStarter starter(&pool, a);
  starter.Start(QStringLiteral("engine"), {});
  // The calls are due at about 5.5, 6.5 and 7.5 s. Waiting until 9 s leaves room for a fourth at
  // 8.5 s to show up.
  std::this_thread::sleep_for(9s);
  // Declared after the starter, so the lock is released before the starter's destructor runs; a
  // minimise waiting for the lock could otherwise never finish.
  std::lock_guard guard(lock);
  ASSERT_EQ(at.size(), 3u);
  EXPECT_EQ(pidSeen, 77);
  EXPECT_GE(at[0] - start, 5400ms);
  EXPECT_GE(at[1] - at[0], 950ms);
  EXPECT_GE(at[2] - at[1], 950ms);
}

}  // namespace

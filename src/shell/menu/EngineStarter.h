#pragma once
// Starting the recognition engine program and waiting for it: half a second
// after the main menu is shown the program at sEKTOPath is launched, its
// window minimised a few seconds later, and its state polled once a second
// until its detection service is enabled. All three are worker-pool jobs of
// the starter; destroying the starter cancels them and waits for a run in
// progress, so none outlives the main menu.

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>

namespace platform {
class WorkerPool;
}

// The outcome of launching a program, in the codes the operator's log has
// always shown: a code of 32 or less names the failure.
struct TEngineLaunch {
  bool Started = false;
  int Code = 0;     // the failure's code when not started
  int64_t Pid = 0;  // the program's process when started
};

// Launches the program without arguments, without a shell and without
// waiting for it. An empty path or a missing file fails with 2, a missing
// folder with 3, a file that is no program with 31, a program the system
// cannot run with 11.
TEngineLaunch LaunchEngineProgram(const QString& path);
// The text of a failure code ("未知错误" for any code without one of its own).
QString ShellResultText(int code);

// Minimises the top-level windows of the process through the window
// manager. Only on X11 (EWMH); elsewhere it logs and does nothing. True when
// a window was found.
bool MinimizeProcessWindows(int64_t pid);

// What the starter's jobs call; tests put their own in.
struct TEngineActions {
  std::function<TEngineLaunch(const QString& path)> launch;
  std::function<bool(int64_t pid)> minimize;
  // The engine's ServerState through EktoClient; false without a client.
  // It may throw when the engine does not answer.
  std::function<bool()> serverState;
};

class TEngineStarter {
 public:
  static constexpr int64_t kStartDelayTicks = 5000;      // 0.5 s
  static constexpr int64_t kMinimizeDelayTicks = 50000;  // 5 s
  static constexpr int64_t kMinimizeIntervalTicks = 10000;
  static constexpr int kMinimizeTries = 3;
  static constexpr int64_t kPollTicks = 10000;  // 1 s

  // `pool`: the program's shared pool when none is given; an action not
  // given is the real one.
  explicit TEngineStarter(platform::WorkerPool* pool = nullptr, TEngineActions actions = {});
  // Cancel().
  ~TEngineStarter();
  TEngineStarter(const TEngineStarter&) = delete;
  TEngineStarter& operator=(const TEngineStarter&) = delete;

  // Posts the start of the program at `path`. `onReady` runs on a worker
  // thread once, when the engine has reported ready.
  void Start(const QString& path, std::function<void()> onReady);
  // Drops the jobs not yet run and waits for one that runs. Never call it
  // from the GUI thread while onReady waits for the GUI thread.
  void Cancel();

  bool EngineStarted() const { return started_.load(); }
  bool EngineReady() const { return ready_.load(); }
  // The launch's failure code, or the program's process once started; 0
  // before the launch.
  int64_t ShellResult() const { return shellResult_.load(); }
  int Polls() const { return polls_.load(); }

 private:
  void StartEngine(const QString& path);
  bool MinimizeEngine();
  bool PollEngine();

  platform::WorkerPool* pool_;
  TEngineActions actions_;
  std::function<void()> onReady_;
  std::atomic<bool> started_{false};
  std::atomic<bool> ready_{false};
  std::atomic<int64_t> shellResult_{0};
  std::atomic<int64_t> pid_{0};
  std::atomic<int> polls_{0};
  std::atomic<int> minimizeTries_{0};
};

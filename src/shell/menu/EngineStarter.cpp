/*
 * Launches the engine program after a delay and then follows it with repeating jobs on a worker
 * pool. Start posts StartEngine; once the launch has succeeded, that posts MinimizeEngine, which
 * runs a limited number of times, and PollEngine, which runs until the engine reports ready and
 * then calls onReady. A job returns true to be run again and false to end. The jobs are posted
 * with this object as owner, which is how Cancel withdraws them.
 */
#include "shell/menu/EngineStarter.h"

#include "Public/LogUtils.h"
#include "engine/ConnEKTO.h"
#include "engine/EktoHttp.h"
#include "platform/WorkerPool.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

// Code stays 0 on success; otherwise it is one of the codes ShellResultText has words for.
TEngineLaunch LaunchEngineProgram(const QString& path) {
  TEngineLaunch result;
  const QFileInfo file(path);
  if (path.isEmpty()) {
    result.Code = 2;
  } else if (!file.exists()) {
    // A missing file gives 2 if its folder exists and 3 if the folder is missing too.
    result.Code = file.absoluteDir().exists() ? 2 : 3;
  } else if (file.isDir() || !file.isExecutable()) {
    result.Code = 31;
  }
  if (result.Code != 0) return result;

  QProcess process;
  process.setProgram(file.absoluteFilePath());
  process.setArguments({});
  process.setStandardInputFile(QProcess::nullDevice());
  process.setStandardOutputFile(QProcess::nullDevice());
  process.setStandardErrorFile(QProcess::nullDevice());
  qint64 pid = 0;
  // Started detached, the engine is no child that ends with the QProcess object, so it goes on
  // running after this function returns.
  if (!process.startDetached(&pid)) {
    result.Code = 11;
    return result;
  }
  result.Started = true;
  result.Pid = pid;
  return result;
}

QString ShellResultText(int code) {
  switch (code) {
    case 2:
      return QStringLiteral("文件名错误");
    case 3:
      return QStringLiteral("路径名错误");
    case 11:
      return QStringLiteral("EXE 文件无效");
    case 26:
      return QStringLiteral("发生共享错误");
    case 27:
      return QStringLiteral("文件名不完全或无效");
    case 28:
      return QStringLiteral("超时");
    case 29:
      return QStringLiteral("DDE 事务失败");
    case 30:
      return QStringLiteral("正在处理其他 DDE 事务而不能完成该 DDE 事务");
    case 31:
      return QStringLiteral("没有相关联的应用程序");
    default:
      return QStringLiteral("未知错误");
  }
}

namespace {

// Having no client yet counts as not ready, so polling simply goes on.
bool ClientServerState() {
  TEKTO* client = EktoClient;
  return client != nullptr && client->ServerState();
}

}  // namespace

// Actions left empty get the real ones, so a caller may replace just some of them. The pool can
// still be null after the fallback, which is why Start and Cancel test it.
TEngineStarter::TEngineStarter(platform::WorkerPool* pool, TEngineActions actions)
    : pool_(pool ? pool : platform::Workers()), actions_(std::move(actions)) {
  if (!actions_.launch) actions_.launch = LaunchEngineProgram;
  if (!actions_.minimize) actions_.minimize = MinimizeProcessWindows;
  if (!actions_.serverState) actions_.serverState = ClientServerState;
}

// The jobs capture this, so they have to be withdrawn before the members go.
TEngineStarter::~TEngineStarter() { Cancel(); }

void TEngineStarter::Cancel() {
  if (pool_) pool_->ClearOwner(this);
}

void TEngineStarter::Start(const QString& path, std::function<void()> onReady) {
  if (!pool_) {
    WriteLog(LOG_ERROR, QStringLiteral("Ekto: no worker pool, the engine is not started"));
    return;
  }
  // Stored before the job is posted, since the jobs that follow lead to its use.
  onReady_ = std::move(onReady);
  pool_->PostDelayed(this, kStartDelayTicks, [this, path] { StartEngine(path); });
}

void TEngineStarter::StartEngine(const QString& path) {
  try {
    if (path.isEmpty()) {
      WriteLog(LOG_MSG, QStringLiteral("Ekto Path Err..."));
    } else if (!QFileInfo::exists(path)) {
      WriteLog(LOG_MSG, QStringLiteral("Ekto Path Non Existent... - %1").arg(path));
    }
    // Called even for an empty or missing path: the lines above only log, and the launch supplies
    // the error code.
    const TEngineLaunch launch = actions_.launch(path);
    if (!launch.Started) {
      shellResult_.store(launch.Code);
      const QString line =
          QStringLiteral("code:%1 %2").arg(launch.Code).arg(ShellResultText(launch.Code));
      SendDebugOutput(LOG_MSG, line);
      WriteLog(LOG_MSG, line);
    } else {
      // shellResult_ holds the process id after a successful launch and the error code after a
      // failed one; started_ tells which.
      shellResult_.store(launch.Pid);
      pid_.store(launch.Pid);
      started_.store(true);
      WriteLog(LOG_MSG, QStringLiteral("Ekto Starting...%1").arg(launch.Pid));
    }
  } catch (const std::exception& e) {
    WriteLog(LOG_ERROR, QStringLiteral("StartEngine: ") + QString::fromLocal8Bit(e.what()));
  }
  if (started_.load()) {
    pool_->PostRepeating(this, kMinimizeDelayTicks, kMinimizeIntervalTicks,
                         [this] { return MinimizeEngine(); });
    pool_->PostRepeating(this, kPollTicks, kPollTicks, [this] { return PollEngine(); });
  }
}

bool TEngineStarter::MinimizeEngine() {
  try {
    actions_.minimize(pid_.load());
  } catch (const std::exception& e) {
    WriteLog(LOG_ERROR, QStringLiteral("MinimizeEngine: ") + QString::fromLocal8Bit(e.what()));
  }
  // fetch_add returns the count before this run. With a limit of 3 the tests are 1 < 3, 2 < 3 and
  // 3 < 3, so the third run is the last. A run that threw counts too.
  return minimizeTries_.fetch_add(1) + 1 < kMinimizeTries;
}

bool TEngineStarter::PollEngine() {
  bool ready = false;
  try {
    ready = actions_.serverState();
  } catch (const std::exception& e) {
    // An engine that does not answer yet is asked again a second later.
    WriteLog(LOG_MSG, QStringLiteral("ServerState: ") + QString::fromLocal8Bit(e.what()));
  }
  polls_.fetch_add(1);
  if (!ready) return true;
  ready_.store(true);
  // Runs inside the pool's job, after ready_ is set, so the callback already finds the engine
  // marked ready. Returning false then ends the polling.
  if (onReady_) onReady_();
  return false;
}

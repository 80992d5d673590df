#include "shell/AppMain.h"

#include "Public/FilePath.h"
#include "Public/GuiRoutines.h"
#include "Public/LogUtils.h"
#include "platform/SingleInstance.h"
#include "shell/AppFactory.h"
#include "shell/ScreenUi.h"

#include <QApplication>
#include <QSocketNotifier>

#include <sys/socket.h>
#include <unistd.h>
#include <atomic>
#include <csignal>
#include <exception>

namespace {

// A stop asked for by the system (SIGTERM, Ctrl-C) becomes an ordinary
// end of the message loop, so that the shutdown runs in full.
int g_signalPipe[2] = {-1, -1};
std::atomic<bool> g_stopAsked{false};

void OnStopSignal(int) {
  g_stopAsked.store(true);
  const char byte = 1;
  [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &byte, 1);
}

void WatchStopSignals(QApplication& app) {
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0) return;
  auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
  QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
    char byte;
    [[maybe_unused]] const ssize_t n = ::read(g_signalPipe[0], &byte, 1);
    QCoreApplication::quit();
  });
  struct sigaction sa {};
  sa.sa_handler = OnStopSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &sa, nullptr);
  ::sigaction(SIGINT, &sa, nullptr);
}

}  // namespace

int RunVelmora(int argc, char** argv,
               const std::function<std::vector<TModuleInit>()>& programModules) {
  QApplication app(argc, argv);
  // The main form's closing ends the loop (the customer display may still
  // be open); nothing else does.
  app.setQuitOnLastWindowClosed(false);

  platform::TInstanceLock lock(TFilePath::AppPath() + QString::fromUtf16(kInstanceLockName));
  if (!lock.Held()) {
    TScreenUi ui;
    if (lock.Result() == platform::TInstanceLockResult::AlreadyRunning) {
      ui.MsgBox(QStringLiteral("程序运行中，请不要重复启动程序！"), QStringLiteral("提示"),
                MB_TOPMOST | MB_ICONWARNING);
    } else {
      ui.MsgBox(QStringLiteral("对象被占用，无法启动程序！"), QStringLiteral("信息"),
                MB_TASKMODAL | MB_ICONINFORMATION);
    }
    return 1;
  }
  WatchStopSignals(app);

  int result = 1;
  TModuleList modules(programModules());
  try {
    modules.InitializeAll();
    TScreenUi ui;
    {
      TAppFactory factory(ui, app.arguments());
      if (factory.Startup() && !g_stopAsked.load()) result = app.exec();
    }
  } catch (const std::exception& e) {
    // Ends the program without a message; the log keeps the reason.
    WriteLog(LOG_FATAL, QStringLiteral(" ") + QString::fromUtf8(e.what()));
    result = 1;
  }
  modules.FinalizeAll();
  // Only now may another instance start: until here this one still
  // stopped its threads and closed its files.
  lock.Release();
  return result;
}

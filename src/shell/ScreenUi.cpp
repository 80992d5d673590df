/*
 * Shows the shell's message boxes, wait boxes, splash and first-run database dialog as windows, or
 * answers for the person when the platform is offscreen or minimal. MsgBox and RunDBSetDialog test
 * for that case themselves; the other calls do not. ShowSplash creates the splash, the later
 * splash calls act on it, and FreeSplash destroys it; outside that span they do nothing.
 */
#include "shell/ScreenUi.h"

#include "Public/GuiRoutines.h"
#include "Public/LogUtils.h"
#include "shell/DBInit.h"
#include "shell/FrmDBSet.h"
#include "shell/FrmMsg.h"
#include "shell/FrmWelcome.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QProgressBar>
#include <QTimer>

#include <cstdio>

namespace {

class ScreenWaitBox : public IWaitBox {
 public:
  explicit ScreenWaitBox(const QString& text) : box_(text) {}

 private:
  TShowMsg box_;
};

}  // namespace

bool RunningHeadless() {
  return QGuiApplication::platformName() == u"offscreen" ||
         QGuiApplication::platformName() == u"minimal";
}

// Defined here because the header only forward-declares the classes held by unique_ptr, which
// needs them complete to delete them.
TScreenUi::TScreenUi() = default;
TScreenUi::~TScreenUi() = default;

// The low four bits of flags hold the button set. Without a screen an OK-only box answers IDOK and
// any other set IDCANCEL, so a yes/no question is not taken as yes.
int TScreenUi::MsgBox(const QString& text, const QString& caption, unsigned flags) {
  if (!RunningHeadless()) return ShowMsgBox(text, caption, flags);
  const QString line = caption + QStringLiteral(": ") + text;
  std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
  std::fflush(stderr);
  WriteLog(LOG_WARN, QStringLiteral(" ") + line);
  // The answer that commits to nothing.
  return (flags & 0xF) == MB_OK ? IDOK : IDCANCEL;
}

std::unique_ptr<IWaitBox> TScreenUi::ShowWaitBox(const QString& text) {
  return std::make_unique<ScreenWaitBox>(text);
}

void TScreenUi::ShowSplash() {
  FSplash = std::make_unique<TfrmWelcome>();
  FSplash->show();
  FSplash->repaint();
  // Lets the new window be drawn now; key presses and clicks stay queued until a later pass.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TScreenUi::ShowProgress(const QString& text, int value) {
  if (!FSplash) return;
  FSplash->rzprgrsts_init->setValue(value);
  FSplash->rzprgrsts_init->repaint();
  FSplash->SetInfo(text);
}

void TScreenUi::SetSplashText(const QString& text) {
  if (FSplash) FSplash->SetInfo(text);
}

void TScreenUi::RepaintSplash() {
  if (FSplash) FSplash->repaint();
}

void TScreenUi::HideSplash() {
  if (FSplash) FSplash->hide();
}

void TScreenUi::FreeSplash() { FSplash.reset(); }

void TScreenUi::ProcessMessages() { QCoreApplication::processEvents(); }

// A nested event loop does the waiting, so other events, timers included, can run before this
// returns.
void TScreenUi::Sleep(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

bool TScreenUi::RunDBSetDialog(QString* dataFolder) {
  if (RunningHeadless()) {
    MsgBox(QStringLiteral("首次运行需要在屏幕上填写数据库连接，无屏幕运行时无法填写。"),
           QStringLiteral("提示"), MB_ICONWARNING);
    return false;
  }
  if (!FCatalog) FCatalog = std::make_unique<TOdbcServerCatalog>();
  TfrmDBSet dialog(*FCatalog, *this);
  dialog.exec();
  if (dataFolder) *dataFolder = dialog.DataFolder();
  return dialog.FConfirmed;
}

/*
 * Covers the screen while the database is locked, showing a countdown and an exit button that the
 * countdown enables. The constructor lays the controls out in design coordinates, which TfrmBase
 * scales on the first show, and opens the message port. While shown, the form is published in the
 * shared hDBLock; done and the destructor withdraw it. Messages reach WndProc, which hands the
 * countdown to LockCountdown.
 */
#include "shell/FrmDBLock.h"

#include "Public/AppRunClass.h"
#include "Public/FilePath.h"
#include "Public/GuiRoutines.h"
#include "shell/Messages.h"

#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>

namespace {

QString LangText(int n) { return AppRunClass ? AppRunClass->GetLagDisplay(0, n) : QString(); }

QPixmap SkinPicture(const QString& name) {
  const QString path = TFilePath::SystemPngPath() + name;
  // A missing picture gives an empty pixmap, and its label simply shows nothing.
  return QFile::exists(path) ? QPixmap(path) : QPixmap();
}

}  // namespace

Tfrm_DBLock::Tfrm_DBLock(QWidget* parent) : TfrmBase(parent) {
  setWindowTitle(QStringLiteral("数据库断网锁定"));
  setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
  resize(kDesignWidth, 766);

  // Created first, so the controls made after it are stacked above it.
  img_bg = new QLabel(this);
  img_bg->setScaledContents(true);
  SetFillParent(img_bg);
  img_Header = new QLabel(this);
  img_Header->setGeometry(0, 0, kDesignWidth, 88);
  img_Header->setScaledContents(true);

  lbl_Title = new QLabel(QStringLiteral("断网锁定"), this);
  lbl_Title->setGeometry(40, 22, 400, 44);
  QFont title = lbl_Title->font();
  title.setPixelSize(28);
  title.setBold(true);
  lbl_Title->setFont(title);
  lbl_Title->setStyleSheet(QStringLiteral("color: white; background: transparent;"));

  pnl_Main = new QWidget(this);
  pnl_Main->setObjectName(QStringLiteral("pnlLock"));
  // Centred in the design width: (1366 - 1081) / 2 is 142.5, taken as 143.
  pnl_Main->setGeometry(143, 180, 1081, 473);
  pnl_Main->setAttribute(Qt::WA_StyledBackground);
  // The #pnlLock selector keeps the background and rounding off the panel's children.
  pnl_Main->setStyleSheet(
      QStringLiteral("#pnlLock { background: rgba(255, 255, 255, 235); border-radius: 16px; }"));

  lbl4 = new QLabel(pnl_Main);
  lbl4->setGeometry(60, 60, 961, 180);
  lbl4->setWordWrap(true);
  lbl4->setAlignment(Qt::AlignCenter);
  QFont text = lbl4->font();
  text.setPixelSize(26);
  lbl4->setFont(text);
  lbl4->setStyleSheet(QStringLiteral("color: #1f2933; background: transparent;"));

  lbl_Info = new QLabel(pnl_Main);
  lbl_Info->setGeometry(60, 260, 961, 50);
  lbl_Info->setAlignment(Qt::AlignCenter);
  QFont info = lbl_Info->font();
  info.setPixelSize(24);
  info.setBold(true);
  lbl_Info->setFont(info);
  lbl_Info->setStyleSheet(QStringLiteral("color: #d32f2f; background: transparent;"));

  PngBtn_Exit = new QPushButton(pnl_Main);
  PngBtn_Exit->setGeometry(420, 350, 240, 70);
  QFont button = PngBtn_Exit->font();
  button.setPixelSize(24);
  PngBtn_Exit->setFont(button);
  PngBtn_Exit->setStyleSheet(
      QStringLiteral("QPushButton { color: white; background: #c62828; border-radius: 10px; }"
                     "QPushButton:disabled { background: #b0b7c3; }"));
  connect(PngBtn_Exit, &QPushButton::clicked, this, [this] {
    // Set before accept(), so whoever learns of the closing can already tell that the exit was
    // chosen.
    FExitChosen = true;
    accept();
  });

  // FormCreate
  CenterFormOnMonitor(this, 0);
  img_Header->setPixmap(SkinPicture(QStringLiteral("Header.png")));
  img_bg->setPixmap(SkinPicture(QStringLiteral("backgroup.png")));

  // Opened last, because a message handled earlier would use labels and a button not yet made.
  FPort = std::make_unique<platform::TMessagePort>(
      this, [this](const platform::TWinMessage& m) { return WndProc(m); });
}

Tfrm_DBLock::~Tfrm_DBLock() {
  // Closed first, so no message reaches a form that is being destroyed.
  FPort.reset();
  QObject* self = this;
  // Clears the pointer only if it still names this form; another lock form published since then
  // stays. A failed exchange overwrites its first argument, hence the local copy.
  hDBLock.compare_exchange_strong(self, nullptr);
}

void Tfrm_DBLock::FormShow() {
  TfrmBase::FormShow();
  hDBLock.store(this);
  lbl4->setText(LangText(206));
  // Stands until the first countdown message replaces it.
  lbl_Info->setText(LangText(208));
  PngBtn_Exit->setText(LangText(10));
}

// Both accept() and reject() end here, so the form is withdrawn before either closes it.
void Tfrm_DBLock::done(int result) {
  QObject* self = this;
  hDBLock.compare_exchange_strong(self, nullptr);
  TfrmBase::done(result);
}

qintptr Tfrm_DBLock::WndProc(const platform::TWinMessage& message) {
  if (message.msg == WM_LOCKCOUNTDOWN) LockCountdown(message.lParam);
  return 0;
}

void Tfrm_DBLock::LockCountdown(qintptr value) {
  lbl_Info->setVisible(true);
  lbl_Info->setText(QStringLiteral("%1 - %2").arg(LangText(205)).arg(value));
  // The button follows each message: a value below kLockLimit disables it again.
  PngBtn_Exit->setEnabled(value >= kLockLimit);
  // Paints the new number at once. A click on the exit button can also be handled in here and
  // close the form.
  QCoreApplication::processEvents();
}

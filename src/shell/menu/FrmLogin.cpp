/*
 * Shows the login dialog and decides whether the login counts. The constructor builds the controls
 * and starts a one-shot timer, FormShow fills in the captions and, on an automatic start, the
 * stored user, and the timer then presses login by itself. Both end actions record their outcome
 * in result_ before closing the dialog. UserLogin reads that outcome and the two fields after exec
 * and passes them to LoginAccepted, which asks the checker kept in gChecker. A checker therefore
 * has to be set before UserLogin for a login to succeed.
 */
#include "shell/menu/FrmLogin.h"

#include "Public/AppRunClass.h"
#include "Public/FilePath.h"
#include "shell/menu/FmSkb.h"

#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>

#include <mutex>

namespace {

// Guards only the exchange and copying of the pointer; Check itself runs outside the lock.
std::mutex gCheckerLock;
std::shared_ptr<const TCredentialChecker> gChecker;

// Without an AppRunClass the program counts as started by hand.
bool AutoStarted() { return AppRunClass && AppRunClass->RunState.bAutoRun; }

}  // namespace

TfrmLogin::TfrmLogin(QWidget* parent) : TfrmBase(parent) {
  setWindowTitle(QStringLiteral("登录"));
  resize(kWidth, kHeight);
  setStyleSheet(QStringLiteral(
      "TfrmLogin { background: #eef2f7; }"
      "QFrame#panel { background: white; border: 1px solid #c8d1dc; border-radius: 10px; }"
      "QLabel { font-size: 18px; color: #2b3544; }"
      "QLineEdit { font-size: 18px; padding: 4px 8px; border: 1px solid #9aa7b8;"
      " border-radius: 4px; }"
      "QPushButton { font-size: 18px; color: white; border-radius: 6px; }"
      "QPushButton#PngBtn_Login { background: #2f7dd1; }"
      "QPushButton#PngBtn_Cannel { background: #8593a6; }"));

  auto* panel = new QFrame(this);
  panel->setObjectName(QStringLiteral("panel"));
  panel->setGeometry(12, 12, kWidth - 24, kHeight - 24);

  img_Logo = new QLabel(panel);
  img_Logo->setGeometry(24, 60, 220, 180);
  img_Logo->setAlignment(Qt::AlignCenter);
  const QString logo = TFilePath::SystemPngPath() + QStringLiteral("Logo.png");
  // Without the file the label stays empty but keeps its place.
  if (QFile::exists(logo)) {
    img_Logo->setPixmap(
        QPixmap(logo).scaled(img_Logo->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
  }

  lbl4 = new QLabel(QStringLiteral("用户名"), panel);
  lbl4->setGeometry(270, 80, 90, 36);
  edt_LoginName = new QLineEdit(panel);
  edt_LoginName->setObjectName(QStringLiteral("edt_LoginName"));
  edt_LoginName->setGeometry(370, 80, 290, 36);

  lbl1 = new QLabel(QStringLiteral("密   码"), panel);
  lbl1->setGeometry(270, 140, 90, 36);
  edt_Password = new QLineEdit(panel);
  edt_Password->setObjectName(QStringLiteral("edt_Password"));
  edt_Password->setEchoMode(QLineEdit::Password);
  edt_Password->setGeometry(370, 140, 290, 36);

  PngBtn_Login = new QPushButton(QStringLiteral("登录"), panel);
  PngBtn_Login->setObjectName(QStringLiteral("PngBtn_Login"));
  PngBtn_Login->setGeometry(370, 210, 130, 44);
  PngBtn_Cannel = new QPushButton(QStringLiteral("取消"), panel);
  PngBtn_Cannel->setObjectName(QStringLiteral("PngBtn_Cannel"));
  PngBtn_Cannel->setGeometry(530, 210, 130, 44);
  // The operator logs in and cancels by hand with the two buttons.
  connect(PngBtn_Login, &QPushButton::clicked, this, &TfrmLogin::Act_LoginExecute);
  connect(PngBtn_Cannel, &QPushButton::clicked, this, &TfrmLogin::Act_CannelExecute);

  lbl_Info = new QLabel(panel);
  lbl_Info->setObjectName(QStringLiteral("lbl_Info"));
  // Panel coordinates: the top is 377 - 24 - 56 = 297, and the width 724 - 72 = 652 leaves 24 on
  // either side of the 700-pixel panel.
  lbl_Info->setGeometry(24, kHeight - 24 - 56, kWidth - 72, 36);
  lbl_Info->setAlignment(Qt::AlignCenter);
  lbl_Info->setStyleSheet(QStringLiteral("color: #d62828;"));
  lbl_Info->clear();

  tmrdl = new QTimer(this);
  tmrdl->setSingleShot(true);
  tmrdl->setInterval(kAutoLoginMs);
  connect(tmrdl, &QTimer::timeout, this, &TfrmLogin::tmrdlTimer);
  // Counting starts here, but the timeout is delivered only while an event loop runs, which in
  // UserLogin is that of exec.
  tmrdl->start();
}

QString TfrmLogin::LoginName() const { return edt_LoginName->text(); }
QString TfrmLogin::Password() const { return edt_Password->text(); }

void TfrmLogin::FormShow() {
  TfrmBase::FormShow();
  // Replaces whatever the fields held, so that the timer's login finds the stored user in them.
  if (AutoStarted()) {
    edt_LoginName->setText(AppRunClass->RunState.User);
    edt_Password->setText(AppRunClass->RunState.Password);
  }
  // Without an AppRunClass the captions set in the constructor remain.
  if (AppRunClass) {
    lbl_Info->setText(AppRunClass->GetLagDisplay(0, 131));
    PngBtn_Login->setText(AppRunClass->GetLagDisplay(0, 132));
    PngBtn_Cannel->setText(AppRunClass->GetLagDisplay(0, 10));
    lbl4->setText(AppRunClass->GetLagDisplay(0, 133));
    lbl1->setText(AppRunClass->GetLagDisplay(0, 134));
  }
}

void TfrmLogin::tmrdlTimer() {
  tmrdl->stop();
  // The timer runs on a start by hand too, where it ends without effect.
  if (AutoStarted()) Act_LoginExecute();
}

// Checks nothing itself: it only records that login was chosen. result_ is set before accept,
// which ends exec.
void TfrmLogin::Act_LoginExecute() {
  result_ = true;
  // The keyboard exists only once something made it.
  HideKeyboard();
  accept();
}

// result_ is also false from the start, so a dialog ended without either action counts as
// cancelled.
void TfrmLogin::Act_CannelExecute() {
  result_ = false;
  reject();
}

void SetCredentialChecker(std::shared_ptr<const TCredentialChecker> checker) {
  std::lock_guard lock(gCheckerLock);
  gChecker = std::move(checker);
}

// Returns a shared copy, so the checker stays alive during a check even if another one is set
// meanwhile.
std::shared_ptr<const TCredentialChecker> CredentialChecker() {
  std::lock_guard lock(gCheckerLock);
  return gChecker;
}

// The checker is not asked at all after a cancel.
bool LoginAccepted(bool loginChosen, const QString& user, const QString& password) {
  if (!loginChosen) return false;
  const auto checker = CredentialChecker();
  // No operator accounts to check against means nobody logs in.
  return checker && checker->Check(user, password);
}

bool UserLogin() {
  TfrmLogin dialog;
  dialog.exec();
  // The fields are read while the dialog still exists; exec's own return value is not used.
  return LoginAccepted(dialog.LoginChosen(), dialog.LoginName(), dialog.Password());
}

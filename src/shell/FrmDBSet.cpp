/*
 * Lets the installer type the SQL Server connection and stores it in the shared run settings. The
 * constructor builds a fixed layout and copies in the current settings; the captions follow when
 * the dialog is shown. Opening either combo box refills its list, and the queries for databases
 * and folders use the login as typed, before it is saved. OK runs ApplyToRunPara, which checks the
 * folder and then saves, and the dialog closes only when that returns true.
 */
#include "shell/FrmDBSet.h"

#include "Public/AppRunClass.h"
#include "Public/GuiRoutines.h"
#include "Public/LogUtils.h"

#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>

namespace {

// Gives an empty text when AppRunClass is not there, so the dialog can still be built and shown
// without it.
QString LangText(int n) { return AppRunClass ? AppRunClass->GetLagDisplay(0, n) : QString(); }

bool SqlServerProvider() {
  return AppRunClass &&
         AppRunClass->Para()->sDBProvider.compare(u"SQL Server", Qt::CaseInsensitive) == 0;
}

}  // namespace

void TDropDownCombo::showPopup() {
  // The signal goes out before the base class opens the list, so a directly connected slot has
  // filled it by the time it appears.
  emit DropDown();
  QComboBox::showPopup();
}

TfrmDBSet::TfrmDBSet(IDBServerCatalog& catalog, IShellUi& ui, QWidget* parent)
    : QDialog(parent), FCatalog(catalog), FUi(ui) {
  setWindowTitle(QStringLiteral("数据库连接"));
  setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
  setObjectName(QStringLiteral("frmDBSet"));
  setStyleSheet(
      QStringLiteral("#frmDBSet { background: #f4f6fa; border: 1px solid #1d3f72; }"
                     "QLabel { color: #1f2933; }"
                     "QPushButton { min-height: 26px; }"));
  setFixedSize(442, 290);

  lbl_Title = new QLabel(QStringLiteral("数据库连接"), this);
  lbl_Title->setGeometry(0, 0, 442, 40);
  lbl_Title->setAlignment(Qt::AlignCenter);
  lbl_Title->setStyleSheet(
      QStringLiteral("background: #1d3f72; color: white; font-size: 16px; font-weight: bold;"));

  const auto row = [this](int top, QLabel*& label, QWidget* field) {
    label = new QLabel(this);
    label->setGeometry(20, top, 120, 26);
    field->setGeometry(140, top, 280, 26);
  };
  cbb_Server = new TDropDownCombo(this);
  cbb_Server->setEditable(true);
  row(56, lbl_Server, cbb_Server);
  Edt_DBUser = new QLineEdit(this);
  row(90, lbl_User, Edt_DBUser);
  Edt_DBPass = new QLineEdit(this);
  Edt_DBPass->setEchoMode(QLineEdit::Password);
  Edt_DBPass->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));
  row(124, lbl_Pass, Edt_DBPass);
  cbb_DB = new TDropDownCombo(this);
  cbb_DB->setEditable(true);
  row(158, lbl_DB, cbb_DB);
  Edt_BackupPath = new QLineEdit(this);
  row(192, lbl_Path, Edt_BackupPath);
  // Narrows the field from the 280 that row gave it to make room for the button: it now ends at
  // 340, and the button runs from 346 to 420, the right edge of the other fields.
  Edt_BackupPath->setGeometry(140, 192, 200, 26);
  btn_Backup = new QPushButton(this);
  btn_Backup->setGeometry(346, 192, 74, 26);

  btn_OK = new QPushButton(this);
  btn_OK->setGeometry(220, 240, 96, 32);
  btn_OK->setDefault(true);
  btn_Cancel = new QPushButton(this);
  btn_Cancel->setGeometry(324, 240, 96, 32);

  connect(cbb_Server, &TDropDownCombo::DropDown, this, &TfrmDBSet::ListServers);
  connect(cbb_DB, &TDropDownCombo::DropDown, this, &TfrmDBSet::ListDatabases);
  connect(btn_Backup, &QPushButton::clicked, this, &TfrmDBSet::BackupClick);
  // OK checks first and closes only when everything holds.
  connect(btn_OK, &QPushButton::clicked, this, &TfrmDBSet::OkClick);
  connect(btn_Cancel, &QPushButton::clicked, this, &QDialog::reject);

  LoadFromSettings();
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    // Adding left and top keeps the dialog on the primary screen when that does not start at 0, 0.
    // On a 1920 x 1080 screen at the origin it lands at 739, 395.
    const QRect a = screen->geometry();
    move(a.left() + (a.width() - width()) / 2, a.top() + (a.height() - height()) / 2);
  }
}

// The folder field is left alone, since it is not among the settings loaded or saved here; callers
// read it through DataFolder.
void TfrmDBSet::LoadFromSettings() {
  if (!AppRunClass) return;
  const auto p = AppRunClass->Para();
  cbb_Server->setEditText(p->sDBServer);
  Edt_DBUser->setText(p->sDBLoginName);
  Edt_DBPass->setText(p->sDBLoginPW);
  cbb_DB->setEditText(p->sDBDataName);
}

void TfrmDBSet::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (event->spontaneous()) return;
  lbl_Server->setText(LangText(125));
  lbl_User->setText(LangText(126));
  lbl_Pass->setText(LangText(127));
  lbl_DB->setText(LangText(128));
  lbl_Path->setText(LangText(129));
  btn_Backup->setText(LangText(130));
  btn_OK->setText(LangText(24));
  btn_Cancel->setText(LangText(17));
}

TServerLogin TfrmDBSet::TypedLogin() const {
  return {cbb_Server->currentText(), Edt_DBUser->text(), Edt_DBPass->text()};
}

QString TfrmDBSet::DataFolder() const { return Edt_BackupPath->text(); }

void TfrmDBSet::ListServers() {
  // clear() also empties the edit field, and adding items can select the first one, so the typed
  // text is kept and put back at the end.
  const QString typed = cbb_Server->currentText();
  cbb_Server->clear();
  // The network is asked only for a counter that uses SQL Server.
  if (SqlServerProvider()) cbb_Server->addItems(FCatalog.ListServers());
  cbb_Server->setEditText(typed);
}

void TfrmDBSet::ListDatabases() {
  const QString typed = cbb_DB->currentText();
  cbb_DB->clear();
  QStringList names;
  QString error;
  if (FCatalog.ListDatabases(TypedLogin(), &names, &error)) {
    cbb_DB->addItems(names);
  } else {
    FUi.MsgBox(error, LangText(124), MB_TOPMOST | MB_ICONWARNING);
  }
  cbb_DB->setEditText(typed);
}

bool TfrmDBSet::CheckPath(const QString& folder) {
  // The text is judged first, so the server is asked only about a folder that passed.
  switch (ClassifyFolderInput(folder)) {
    case TFolderInput::Empty:
      FUi.MsgBox(QStringLiteral("请输入正确的文件存放路径"), QStringLiteral("提示"),
                 MB_TOPMOST | MB_ICONWARNING);
      return false;
    case TFolderInput::NoTrailingSeparator:
      FUi.MsgBox(QStringLiteral("填写路径请用 \\ 结束！"), QStringLiteral("提示"),
                 MB_TOPMOST | MB_ICONWARNING);
      return false;
    case TFolderInput::Usable:
      break;
  }
  bool exists = false;
  QString error;
  // A false return means the question itself failed and error says why; exists carries the answer
  // only when the call succeeded.
  if (!FCatalog.FolderExists(TypedLogin(), folder, &exists, &error)) {
    FUi.MsgBox(error, LangText(124), MB_TOPMOST | MB_ICONWARNING);
    return false;
  }
  return exists;
}

void TfrmDBSet::BackupClick() {
  if (CheckPath(Edt_BackupPath->text())) {
    FUi.MsgBox(QStringLiteral("路径有效！"), QStringLiteral("提示"), MB_ICONINFORMATION);
  } else {
    FUi.MsgBox(QStringLiteral("路径无效！"), QStringLiteral("提示"), MB_ICONWARNING);
  }
}

bool TfrmDBSet::ApplyToRunPara() {
  // An empty folder leaves the place of the database files to the server.
  const QString folder = Edt_BackupPath->text();
  if (!folder.isEmpty() && !CheckPath(folder)) return false;
  if (!AppRunClass) return false;
  // Working on a copy keeps the settings this dialog does not show as they are and hands
  // SaveRunPara one complete record.
  TRunPara copy = *AppRunClass->Para();
  copy.sDBServer = cbb_Server->currentText();
  copy.sDBLoginName = Edt_DBUser->text();
  copy.sDBLoginPW = Edt_DBPass->text();
  copy.sDBDataName = cbb_DB->currentText();
  if (!AppRunClass->SaveRunPara(QStringLiteral("DB"), copy)) {
    WriteLog(LOG_ERROR, QStringLiteral(" TfrmDBSet: the database settings could not be saved"));
  }
  return true;
}

void TfrmDBSet::OkClick() {
  if (!ApplyToRunPara()) return;
  // Set before accept() so that it already holds when exec() returns to the caller.
  FConfirmed = true;
  accept();
}

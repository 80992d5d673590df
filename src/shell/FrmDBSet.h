#pragma once
// The first-run database connection dialog (SQL Server): server, login,
// password, database and the folder on the server for the database files.

#include "shell/DBInit.h"
#include "shell/ShellUi.h"

#include <QComboBox>
#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

// A combo box that fills its list when it is dropped down.
class TDropDownCombo : public QComboBox {
  Q_OBJECT

 public:
  using QComboBox::QComboBox;
  void showPopup() override;

 signals:
  void DropDown();
};

class TfrmDBSet : public QDialog {
  Q_OBJECT

 public:
  TfrmDBSet(IDBServerCatalog& catalog, IShellUi& ui, QWidget* parent = nullptr);

  void LoadFromSettings();
  void ListServers();
  void ListDatabases();
  bool CheckPath(const QString& folder);
  bool ApplyToRunPara();

  // The installer confirmed.
  bool FConfirmed = false;
  QString DataFolder() const;

  QLabel* lbl_Title = nullptr;
  QLabel* lbl_Server = nullptr;
  QLabel* lbl_User = nullptr;
  QLabel* lbl_Pass = nullptr;
  QLabel* lbl_DB = nullptr;
  QLabel* lbl_Path = nullptr;
  TDropDownCombo* cbb_Server = nullptr;
  QLineEdit* Edt_DBUser = nullptr;
  QLineEdit* Edt_DBPass = nullptr;
  TDropDownCombo* cbb_DB = nullptr;
  QLineEdit* Edt_BackupPath = nullptr;
  QPushButton* btn_Backup = nullptr;
  QPushButton* btn_OK = nullptr;
  QPushButton* btn_Cancel = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  TServerLogin TypedLogin() const;
  void BackupClick();
  void OkClick();

  IDBServerCatalog& FCatalog;
  IShellUi& FUi;
};

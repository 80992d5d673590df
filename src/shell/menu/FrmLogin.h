#pragma once
// The login dialog: user name and password, and a login by itself half a
// second after it is made when the program was started automatically
// ("-zd"). The dialog reports only how it ended; whether the typed user may
// log in is the credential checker's answer (UserLogin below).

#include "shell/FrmBase.h"

#include <QString>

#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

class TfrmLogin : public TfrmBase {
  Q_OBJECT

 public:
  static constexpr int kWidth = 724;
  static constexpr int kHeight = 377;
  static constexpr int kAutoLoginMs = 500;

  explicit TfrmLogin(QWidget* parent = nullptr);

  // True only after the login action ended the dialog.
  bool LoginChosen() const { return result_; }
  QString LoginName() const;
  QString Password() const;

  void Act_LoginExecute();
  void Act_CannelExecute();

 protected:
  void FormShow() override;

 private:
  void tmrdlTimer();

  QLabel* img_Logo = nullptr;
  QLabel* lbl4 = nullptr;
  QLabel* lbl1 = nullptr;
  QLineEdit* edt_LoginName = nullptr;
  QLineEdit* edt_Password = nullptr;
  QPushButton* PngBtn_Login = nullptr;
  QPushButton* PngBtn_Cannel = nullptr;
  QLabel* lbl_Info = nullptr;
  QTimer* tmrdl = nullptr;
  bool result_ = false;
};

// Decides whether an operator may log in.
class TCredentialChecker {
 public:
  virtual ~TCredentialChecker() = default;
  virtual bool Check(const QString& user, const QString& password) const = 0;
};

// The checker of this program; none until one is set, and without one no
// login succeeds.
void SetCredentialChecker(std::shared_ptr<const TCredentialChecker> checker);
std::shared_ptr<const TCredentialChecker> CredentialChecker();

// Whether a dialog that ended as given counts as a login: only the login
// action with a user name and password that the checker accepts.
bool LoginAccepted(bool loginChosen, const QString& user, const QString& password);

// Shows the login dialog modally, frees it and returns LoginAccepted.
bool UserLogin();

/*
 * Shows the login dialog against a run context owned by the fixture and checks when it closes and
 * what it records. The dialog notes that a login was chosen and with which name, while
 * LoginAccepted and UserLogin decide through the installed credential checker whether it counts.
 * The context pointer and the checker are global, so the fixtures reset them after a test.
 */
#include "shell/menu/FrmLogin.h"

#include "Public/AppRunClass.h"
#include "shell/menu/FmSkb.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "support/TestHome.h"

namespace {

class LoginTest : public testing::Test {
 protected:
  void SetUp() override { AppRunClass = &context; }
  // The context is a member of the fixture and is about to be destroyed, so the global pointer
  // must not keep its address for the next test.
  void TearDown() override {
    AppRunClass = nullptr;
    SetCredentialChecker(nullptr);
  }
  void AutoStart() {
    context.RunState.bAutoRun = true;
    context.RunState.User = QStringLiteral("op01");
    context.RunState.Password = QStringLiteral("s3cret");
  }
  static QLineEdit* Field(TfrmLogin& dialog, const char* name) {
    return dialog.findChild<QLineEdit*>(QString::fromLatin1(name));
  }

  TestHome home;
  TAppRunClass context;
};

TEST_F(LoginTest, AfterAnAutomaticStartItFillsTheFieldsAndLogsInByItself) {
  AutoStart();
  TfrmLogin dialog;
  QElapsedTimer clock;
  clock.start();
  dialog.show();
  EXPECT_EQ(Field(dialog, "edt_LoginName")->text(), QStringLiteral("op01"));
  EXPECT_EQ(Field(dialog, "edt_Password")->text(), QStringLiteral("s3cret"));
  EXPECT_EQ(Field(dialog, "edt_Password")->echoMode(), QLineEdit::Password);
  // At 300 ms the dialog must still be open. Together with the 450 ms floor below, this pins the
  // login to a delay after showing instead of an immediate close.
  QTest::qWait(300);
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_FALSE(dialog.LoginChosen());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.isVisible(); }, 3000));
  EXPECT_GE(clock.elapsed(), 450);
  EXPECT_TRUE(dialog.LoginChosen());
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST_F(LoginTest, WithoutAnAutomaticStartItWaitsForTheOperator) {
  TfrmLogin dialog;
  dialog.show();
  // Well past the delay after which an automatic start would have logged in, so a timer started by
  // mistake would have closed the dialog by now.
  QTest::qWait(900);
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_TRUE(Field(dialog, "edt_LoginName")->text().isEmpty());
  EXPECT_FALSE(dialog.LoginChosen());

  // The password stays empty and the login is still recorded as chosen: the dialog does not judge
  // the credentials.
  QTest::keyClicks(Field(dialog, "edt_LoginName"), QStringLiteral("op02"));
  QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("PngBtn_Login")), Qt::LeftButton);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_TRUE(dialog.LoginChosen());
  EXPECT_EQ(dialog.LoginName(), QStringLiteral("op02"));
}

TEST_F(LoginTest, CancelEndsWithoutALogin) {
  TfrmLogin dialog;
  dialog.show();
  QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("PngBtn_Cannel")),
                    Qt::LeftButton);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_FALSE(dialog.LoginChosen());
}

TEST_F(LoginTest, TheLoginHidesTheKeyboardWhenThereIsOne) {
  {
    TfrmLogin dialog;
    dialog.show();
    dialog.Act_LoginExecute();  // no keyboard was made: nothing to hide
    EXPECT_TRUE(dialog.LoginChosen());
  }
  TfmSkb keyboard;
  keyboard.show();
  TfrmLogin dialog;
  dialog.show();
  dialog.Act_LoginExecute();
  EXPECT_FALSE(keyboard.isVisible());
}

// Accepts one pair, the same one that AutoStart puts into the run state, so an automatic login
// passes once this checker is installed.
class Accounts : public TCredentialChecker {
 public:
  bool Check(const QString& user, const QString& password) const override {
    return user == QStringLiteral("op01") && password == QStringLiteral("s3cret");
  }
};

struct LoginCase {
  const char* name;
  bool checker;
  bool loginChosen;
  const char* user;
  const char* password;
  bool accepted;
};
void PrintTo(const LoginCase& c, std::ostream* os) { *os << c.name; }
// Does not derive from LoginTest, so it has to remove the checker itself; one left behind would
// make the row without a checker depend on the test order.
class LoginDecision : public testing::TestWithParam<LoginCase> {
 protected:
  void TearDown() override { SetCredentialChecker(nullptr); }
};

TEST_P(LoginDecision, CountsOnlyALoginTheCheckerAccepts) {
  const LoginCase& c = GetParam();
  if (c.checker) SetCredentialChecker(std::make_shared<Accounts>());
  EXPECT_EQ(LoginAccepted(c.loginChosen, QString::fromUtf8(c.user), QString::fromUtf8(c.password)),
            c.accepted);
}

// The first and last rows use the good password and are still refused, once for want of a checker
// and once because the login was cancelled. So all three conditions are needed: a checker, a
// chosen login and a matching pair.
INSTANTIATE_TEST_SUITE_P(
    Table, LoginDecision,
    testing::Values(LoginCase{"NoCheckerRefusesEvenAGoodPassword", false, true, "op01", "s3cret",
                              false},
                    LoginCase{"GoodPassword", true, true, "op01", "s3cret", true},
                    LoginCase{"WrongPassword", true, true, "op01", "guess", false},
                    LoginCase{"Cancelled", true, false, "op01", "s3cret", false}),
    [](const testing::TestParamInfo<LoginCase>& info) { return std::string(info.param.name); });

TEST_F(LoginTest, AnAutomaticLoginStillNeedsTheChecker) {
  AutoStart();
  // The stored pair is the one Accounts would accept, so this refusal comes from the missing
  // checker alone. No key or button is pressed in either call.
  EXPECT_FALSE(UserLogin());
  SetCredentialChecker(std::make_shared<Accounts>());
  EXPECT_TRUE(UserLogin());
}

}  // namespace

// The splash, the wait box, the lock screen, the database dialog and the
// commands that open screens.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <stdexcept>
#include <thread>

#include "Public/AppRunClass.h"
#include "platform/ProfileIni.h"
#include "shell/Command.h"
#include "shell/FrmBase.h"
#include "shell/FrmDBLock.h"
#include "shell/FrmDBSet.h"
#include "shell/FrmMsg.h"
#include "shell/FrmWelcome.h"
#include "shell/Messages.h"
#include "shell/ScreenUi.h"
#include "shell/support/FakeShellUi.h"
#include "shell/support/QtPrinters.h"
#include "shell/support/Screens.h"
#include "support/TestHome.h"

namespace {

// Counts the boxes that exist, hidden ones included, so zero means they are gone and not merely
// out of sight.
int OpenWaitBoxes() {
  int n = 0;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (qobject_cast<TfrmMSG*>(w)) ++n;
  }
  return n;
}

// A program folder with settings and a few language texts, and the
// context over it.
class WithContext : public testing::Test {
 protected:
  // The files have to be in place before InitRunPara, which loads the context from them. If that
  // fails, the ASSERT skips the test body, but TearDown still runs.
  void SetUp() override {
    home.WriteGbk(QStringLiteral("SYSTEM.INI"),
                  QStringLiteral("[SYSTEM]\nsDBProvider=SQL Server\nsDBServer=db1\n"
                                 "sDBLoginName=sa\nsDBLoginPW=old\nsDBDataName=Velmora\n"));
    home.WriteBytes(QStringLiteral("Para/CSConfig.occ"), QByteArray(683, '\0'));
    // The quoted texts keep their leading space and lose the quotes: 125 reaches the dialog as a
    // space followed by the caption.
    home.WriteGbk(QStringLiteral("Language/CHS.ini"),
                  QStringLiteral("[LANGUAGE]\n10=退出\n17=取消\n24=确定\n124=连接错误\n"
                                 "125=\" 数据库服务器\"\n126=\" 数据库用户\"\n"
                                 "127=\" 数据库密码\"\n128=\" 数据库名称\"\n"
                                 "129=\" 数据文件路径\"\n130=测试\n205=重连倒计时\n"
                                 "206=连接中断\n208=等待恢复\n"));
    AppRunClass = new TAppRunClass();
    ASSERT_TRUE(AppRunClass->InitRunPara());
  }
  // The pointer is global, so it is cleared as well as deleted. Otherwise a later test without
  // this fixture would find a dangling context.
  void TearDown() override {
    delete AppRunClass;
    AppRunClass = nullptr;
  }
  // Reads the file again instead of asking the context, so a test can tell a saved value from one
  // that is only held in memory.
  QString Ini(const char* key) const {
    return platform::ProfileIni::ReadString(home.File(QStringLiteral("SYSTEM.INI")), u"SYSTEM",
                                            QString::fromLatin1(key));
  }
  TestHome home;
};

}  // namespace

// ---- splash ----

TEST(Splash, PanelCentredWithHalvesToEven) {
  RUN_WITH_SCREENS({"a-operator", 0, 0, 1366, 768});
  TfrmWelcome splash;
  splash.show();
  // (768 - 237) / 2 = 265.5 goes to 266.
  EXPECT_EQ(splash.Panel1->geometry(), QRect(350, 266, 666, 237));
  EXPECT_TRUE(splash.lbl_Ver->text().startsWith(u"版本 : "));
  EXPECT_EQ(splash.lbl_Info->text(), u"正在启动...");
}

TEST(Splash, ProgressAndTextReachTheScreen) {
  TScreenUi ui;
  ui.ShowSplash();
  ASSERT_NE(ui.Splash(), nullptr);
  ui.ShowProgress(QStringLiteral("正在连接数据库..."), 20);
  EXPECT_EQ(ui.Splash()->rzprgrsts_init->value(), 20);
  EXPECT_EQ(ui.Splash()->lbl_Info->text(), u"正在连接数据库...");
  ui.ShowProgress(QStringLiteral("正在创建顾客显示窗口..."), 90);
  EXPECT_EQ(ui.Splash()->rzprgrsts_init->value(), 90);
  ui.FreeSplash();
  EXPECT_EQ(ui.Splash(), nullptr);
}

// ---- wait box ----

TEST(WaitBox, ClosesOnEveryPathOut) {
  // The count covers the whole process, so a box left by an earlier test would spoil the checks
  // below.
  ASSERT_EQ(OpenWaitBoxes(), 0);
  try {
    // The box is a local object: the throw below unwinds it, and its destructor has to take the
    // window down.
    TShowMsg box(QStringLiteral("正在退出程序，释放系统资源，请稍候..."));
    EXPECT_EQ(OpenWaitBoxes(), 1);
    EXPECT_TRUE(box.Box()->isVisible());
    EXPECT_EQ(box.Box()->lbl_Info->text(), u" 正在退出程序，释放系统资源，请稍候...");
    EXPECT_NEAR(box.Box()->windowOpacity(), 220 / 255.0, 0.01);
    throw std::runtime_error("the step failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(OpenWaitBoxes(), 0);
}

// ---- lock screen ----

TEST_F(WithContext, LockScreenCountsDownOnItsMessage) {
  Tfrm_DBLock lock;
  lock.show();
  EXPECT_EQ(hDBLock.load(), &lock);
  EXPECT_EQ(lock.lbl4->text(), u"连接中断");
  EXPECT_EQ(lock.lbl_Info->text(), u"等待恢复");
  EXPECT_EQ(lock.PngBtn_Exit->text(), u"退出");

  // From another thread, as a sender of it would.
  platform::TSendResult sent;
  std::thread sender([&] { sent = platform::SendMessage(hDBLock.load(), WM_LOCKCOUNTDOWN, 0, 7); });
  // The form belongs to this thread, so its events are kept running here until the message is
  // reported delivered or 5000 ms have passed. The sender is joined only after that.
  QElapsedTimer t;
  t.start();
  while (!sent.delivered && t.elapsed() < 5000) QApplication::processEvents();
  sender.join();
  EXPECT_TRUE(sent.delivered);
  EXPECT_EQ(lock.lbl_Info->text(), u"重连倒计时 - 7");
  EXPECT_TRUE(lock.PngBtn_Exit->isEnabled());

  // Sent from the form's own thread, the message has been handled when the call returns, so the
  // label can be checked at once. A negative count is shown as it is and disables the exit button.
  EXPECT_TRUE(platform::SendMessage(&lock, WM_LOCKCOUNTDOWN, 0, -1).delivered);
  EXPECT_EQ(lock.lbl_Info->text(), u"重连倒计时 - -1");
  EXPECT_FALSE(lock.PngBtn_Exit->isEnabled());

  // Zero has to enable the button again, because click() does nothing on a disabled button and
  // FExitChosen would stay false.
  EXPECT_TRUE(platform::SendMessage(&lock, WM_LOCKCOUNTDOWN, 0, 0).delivered);
  lock.PngBtn_Exit->click();
  EXPECT_TRUE(lock.FExitChosen);
  EXPECT_FALSE(lock.isVisible());
  // The form object still exists here: closing it is what clears the global pointer, so senders no
  // longer find a form that has been left.
  EXPECT_EQ(hDBLock.load(), nullptr);
}

// ---- database dialog ----

namespace {

// Answers the dialog's questions without a server and notes what was asked. Tests steer it through
// listError and folderExists, also while a dialog is open.
class FakeCatalog : public IDBServerCatalog {
 public:
  QStringList ListServers() override {
    ++serverLookups;
    return {"CANTEEN", "CANTEEN\\SQLEXPRESS"};
  }
  // The question is noted before the failure is decided, so a refused listing shows up in asked
  // too. On failure names is left untouched.
  bool ListDatabases(const TServerLogin& login, QStringList* names, QString* error) override {
    asked << QStringLiteral("databases of ") + login.server;
    if (!listError.isEmpty()) {
      *error = listError;
      return false;
    }
    *names = {"master", "Velmora"};
    return true;
  }
  // The call itself always succeeds. A missing folder is reported through exists, not through the
  // return value.
  bool FolderExists(const TServerLogin&, const QString& folder, bool* exists, QString*) override {
    asked << QStringLiteral("folder ") + folder;
    *exists = folderExists;
    return true;
  }
  int serverLookups = 0;
  // Holds database and folder questions in order. Server searches are only counted in
  // serverLookups, so an empty list does not rule those out.
  QStringList asked;
  QString listError;
  bool folderExists = true;
};

class DBDialog : public WithContext {
 protected:
  // The values differ from those in SYSTEM.INI, so a save can be told from an untouched file. The
  // password carries ; and }, which have a meaning in connection strings and must be stored
  // unchanged.
  void Type(TfrmDBSet& d, const char* folder) {
    d.cbb_Server->setEditText(QStringLiteral("db2"));
    d.Edt_DBUser->setText(QStringLiteral("canteen"));
    d.Edt_DBPass->setText(QStringLiteral("p;w}d"));
    d.cbb_DB->setEditText(QStringLiteral("食堂"));
    d.Edt_BackupPath->setText(QString::fromUtf8(folder));
  }
  FakeCatalog catalog;
  FakeShellUi ui;
};

}  // namespace

TEST_F(DBDialog, FilledFromTheSettingsWithTheLanguageCaptions) {
  TfrmDBSet d(catalog, ui);
  d.show();
  EXPECT_EQ(d.cbb_Server->currentText(), u"db1");
  EXPECT_EQ(d.Edt_DBUser->text(), u"sa");
  EXPECT_EQ(d.Edt_DBPass->echoMode(), QLineEdit::Password);
  EXPECT_EQ(d.cbb_DB->currentText(), u"Velmora");
  EXPECT_EQ(d.lbl_Server->text(), u" 数据库服务器");
  EXPECT_EQ(d.lbl_Path->text(), u" 数据文件路径");
  // Despite its name this button tries out the folder path, as the folder test below shows.
  EXPECT_EQ(d.btn_Backup->text(), u"测试");
  EXPECT_EQ(d.btn_OK->text(), u"确定");
  EXPECT_EQ(d.btn_Cancel->text(), u"取消");
  EXPECT_EQ(d.size(), QSize(442, 290));
}

TEST_F(DBDialog, FolderWithoutTrailingSeparatorIsRefusedBeforeTheServerIsAsked) {
  TfrmDBSet d(catalog, ui);
  d.show();
  Type(d, "D:\\Data");
  d.btn_OK->click();
  EXPECT_FALSE(d.FConfirmed);
  EXPECT_TRUE(d.isVisible());
  EXPECT_TRUE(catalog.asked.isEmpty());
  EXPECT_EQ(ui.BoxTexts(), QStringList({"填写路径请用 \\ 结束！"}));
  // A refused confirmation must leave the file as it was, although other fields had been changed.
  EXPECT_EQ(Ini("sDBServer"), u"db1");
}

TEST_F(DBDialog, ConfirmedValuesAreSavedAndTheFolderHandedOn) {
  // Both kinds of trailing separator pass, since the path belongs to the server's system and not
  // to this one.
  for (const char* folder : {"D:\\Data\\", "/var/opt/mssql/data/"}) {
    TfrmDBSet d(catalog, ui);
    d.show();
    Type(d, folder);
    d.btn_OK->click();
    EXPECT_TRUE(d.FConfirmed) << folder;
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(d.DataFolder(), QString::fromUtf8(folder));
    EXPECT_EQ(catalog.asked.last(), QStringLiteral("folder ") + QString::fromUtf8(folder));
  }
  EXPECT_EQ(Ini("sDBServer"), u"db2");
  EXPECT_EQ(Ini("sDBLoginName"), u"canteen");
  EXPECT_EQ(Ini("sDBLoginPW"), u"p;w}d");
  EXPECT_EQ(Ini("sDBDataName"), u"食堂");
  // Saving must refresh the loaded parameters as well as the file, or the running program would go
  // on with the old database name.
  EXPECT_EQ(AppRunClass->Para()->sDBDataName, u"食堂");
}

// An empty path is a valid answer here: it skips both the separator check and the question to the
// server, and no box appears.
TEST_F(DBDialog, EmptyFolderLeavesThePlaceToTheServer) {
  TfrmDBSet d(catalog, ui);
  d.show();
  Type(d, "");
  d.btn_OK->click();
  EXPECT_TRUE(d.FConfirmed);
  EXPECT_TRUE(catalog.asked.isEmpty());
  EXPECT_TRUE(ui.boxes.empty());
}

TEST_F(DBDialog, FolderTheServerLacksKeepsTheDialogOpen) {
  catalog.folderExists = false;
  TfrmDBSet d(catalog, ui);
  d.show();
  Type(d, "E:\\Nowhere\\");
  d.btn_OK->click();
  EXPECT_FALSE(d.FConfirmed);
  EXPECT_EQ(Ini("sDBServer"), u"db1");
  // The same path is tried with the test button, which reports in a box. The catalog's answer is
  // then switched under the open dialog to get the other text.
  d.btn_Backup->click();
  EXPECT_EQ(ui.BoxTexts().last(), u"路径无效！");
  catalog.folderExists = true;
  d.btn_Backup->click();
  EXPECT_EQ(ui.BoxTexts().last(), u"路径有效！");
  Type(d, "");
  d.btn_Backup->click();
  // An empty path is accepted by OK but not by the test button, which shows two boxes: first the
  // hint, then the refusal.
  EXPECT_EQ(ui.BoxTexts().mid(ui.BoxTexts().size() - 2),
            QStringList({"请输入正确的文件存放路径", "路径无效！"}));
}

TEST_F(DBDialog, DatabaseListFailureShowsTheErrorUnderText124) {
  catalog.listError = QStringLiteral("Login failed for user 'canteen'.");
  TfrmDBSet d(catalog, ui);
  d.show();
  Type(d, "");
  d.ListDatabases();
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].text, catalog.listError);
  EXPECT_EQ(ui.boxes[0].caption, u"连接错误");
  // A failed listing leaves no entries, yet the typed name survives, so the user can go on without
  // the list.
  EXPECT_EQ(d.cbb_DB->count(), 0);
  EXPECT_EQ(d.cbb_DB->currentText(), u"食堂");
  catalog.listError.clear();
  d.ListDatabases();
  EXPECT_EQ(d.cbb_DB->count(), 2);
  // The server asked is the one typed in the dialog, db2, while the saved settings still name db1.
  EXPECT_EQ(catalog.asked.last(), u"databases of db2");
}

// The network is searched only for a counter that uses SQL Server.
TEST_F(DBDialog, ServerListOnlyWithTheSqlServerProvider) {
  {
    TfrmDBSet d(catalog, ui);
    d.ListServers();
    EXPECT_EQ(catalog.serverLookups, 1);
    EXPECT_EQ(d.cbb_Server->count(), 2);
    // Filling the list must not replace the server taken from the settings with the first one
    // found.
    EXPECT_EQ(d.cbb_Server->currentText(), u"db1");
  }
  // The whole file is replaced, and the context sees the new provider only after LoadSysPara.
  home.WriteGbk(QStringLiteral("SYSTEM.INI"), QStringLiteral("[SYSTEM]\nsDBProvider=SQLite\n"));
  ASSERT_TRUE(AppRunClass->LoadSysPara());
  TfrmDBSet d(catalog, ui);
  d.ListServers();
  // Still 1 from the dialog above: the second call did not search.
  EXPECT_EQ(catalog.serverLookups, 1);
  EXPECT_EQ(d.cbb_Server->count(), 0);
}

// ---- commands ----

TEST(Commands, RegisteredUnderTheMainCommand) {
  // The role module comes first, as the commands are registered into its tree. FinalizeRoleModule
  // takes it down again at the end.
  InitRoleModule();
  RegisterCommands();
  TModules* root = TModuleManager::Modules();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->CommandClass, &TfrmMainCommand::Class());
  // Has to stop the test on a mismatch, because the loop below reads four items by index.
  ASSERT_EQ(root->Count(), 4);
  const std::vector<const TCommandClass*> children = {
      &TfrmKeyCommand::Class(), &TfrmMonitorCommand::Class(), &TUserLoginCommand::Class(),
      &TRoleManagerCommand::Class()};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(static_cast<TBaseModules*>(root->GetItem(i))->CommandClass, children[size_t(i)]);
  }
  EXPECT_EQ(root->FindByClass(&TDatabaseInitializeCommand::Class()), nullptr);
  FinalizeRoleModule();
}

TEST(Commands, MonitorCommandDescribesItselfTwice) {
  TfrmMonitorCommand c;
  EXPECT_EQ(c.Describe(), QStringLiteral("\r执行命令：用户窗口。\r\n命令说明：用户窗口\r"));
  TfrmKeyCommand k;
  EXPECT_EQ(k.Describe(), QStringLiteral("\r执行命令：虚拟键盘。\r\n命令说明：\r"));
}

TEST(Commands, ScreensThatAreNotHandedInAreNotOpened) {
  CommandForms() = {};
  TfrmMainCommand main;
  // No main menu, no message loop: nothing would end it.
  EXPECT_FALSE(main.Execute());
  EXPECT_EQ(ApplicationForms().mainForm, nullptr);
  TfrmMonitorCommand monitor;
  // Unlike the others, this command succeeds without a screen and just leaves Handle null.
  EXPECT_TRUE(monitor.Execute());
  EXPECT_EQ(monitor.Handle, nullptr);
  TUserLoginCommand login;
  EXPECT_FALSE(login.Execute());
  TRoleManagerCommand role;
  EXPECT_FALSE(role.Execute());

  // A factory that yields no form counts the same as having no factory.
  CommandForms().mainForm = [] { return std::unique_ptr<QWidget>(); };
  EXPECT_FALSE(main.Execute());
  // Both are shared by the whole process, so they are emptied for the tests that follow.
  CommandForms() = {};
  ApplicationForms().mainForm.reset();
}

TEST(Commands, ClosingTheMainFormEndsTheLoopAndEscapeDoesNot) {
  TfrmBase form;
  EndLoopWithMainForm(&form);
  int finished = 0;
  QObject::connect(&form, &QDialog::finished, [&] { ++finished; });
  // A second window open does not keep the loop running.
  QWidget other;
  other.show();
  form.show();
  bool openAfterEscape = false;
  // Runs once exec() has started the loop. sendEvent delivers the key directly, so its effect can
  // be read on the next line, before close() ends the form.
  QTimer::singleShot(0, &form, [&] {
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(&form, &escape);
    openAfterEscape = form.isVisible() && finished == 0;
    form.close();
  });
  // A way out if closing does not end the loop: exec() then returns 7 and the check for 0 fails
  // instead of hanging.
  QTimer::singleShot(5000, qApp, [] { QCoreApplication::exit(7); });
  EXPECT_EQ(QApplication::exec(), 0);
  EXPECT_TRUE(openAfterEscape);
  EXPECT_EQ(finished, 1);
}

/*
 * Checks the command that creates the application's database, using a scripted server link and a
 * fake user interface, and then the real ODBC link against a port where no server answers. The
 * fixture writes the settings and the script file, loads the settings into the global AppRunClass
 * and hands the fake link to the command. Execute connects to master, lists the databases, creates
 * the missing one, reconnects to it and runs the script. Tests change the fake's answers before
 * Execute and then compare the link's log and the interface's events, so the order of calls is
 * part of what they check.
 */
#include "shell/DBInit.h"

#include <gtest/gtest.h>

#include "shell/support/QtPrinters.h"

#include "Public/AppRunClass.h"
#include "Public/GuiRoutines.h"
#include "Public/LogUtils.h"
#include "shell/support/FakeShellUi.h"
#include "support/TestHome.h"

namespace {

// A SQL Server that answers from a script of its own and records what it
// was asked.
class FakeLink : public ISqlServerLink {
 public:
  bool Connect(const TServerLogin& login, const QString& database, QString* error) override {
    // Logged before the outcome is decided, so refused attempts appear in the log too.
    log << QStringLiteral("connect %1@%2 as %3").arg(database, login.server, login.user);
    if (!connectError.isEmpty()) {
      *error = connectError;
      return false;
    }
    return true;
  }
  bool QueryColumn(const QString& sql, QStringList* values, QString*) override {
    log << sql;
    *values = databases;
    return true;
  }
  bool Exec(const QString& sql, QString* error) override {
    log << sql;
    // Fails just the statements that begin with CREATE, so a DROP sent as clean-up would still
    // succeed.
    if (!execError.isEmpty() && sql.startsWith(u"CREATE")) {
      *error = execError;
      return false;
    }
    return true;
  }
  TScriptOutcome RunBatches(const QList<TSqlBatch>& batches) override {
    // Records how many batches came in, not their text. The fixture's script has two parts, each
    // ended by GO, which gives "script of 2 batches".
    log << QStringLiteral("script of %1 batches").arg(batches.size());
    return scriptOutcome;
  }
  // Leaves no trace in the log, so the expected call lists say nothing about when the command
  // disconnects.
  void Disconnect() override {}

  QStringList log;
  // Velmora is not among the defaults, so a test that changes nothing takes the path that creates
  // the database.
  QStringList databases = {"master", "tempdb"};
  QString connectError;
  QString execError;
  TScriptOutcome scriptOutcome;
};

class DatabaseCreation : public testing::Test {
 protected:
  void SetUp() override {
    home.WriteGbk(QStringLiteral("SYSTEM.INI"),
                  QStringLiteral("[SYSTEM]\nsDBProvider=SQL Server\nsDBServer=db1\n"
                                 "sDBLoginName=sa\nsDBLoginPW=secret\nsDBDataName=Velmora\n"));
    home.WriteGbk(QStringLiteral("Database/DBCreator.dat"),
                  QStringLiteral("CREATE TABLE a (x int)\nGO\nCREATE TABLE b (y int)\nGO\n"));
    // The files must be in place before this point, since LoadSysPara reads the settings that name
    // the server, the login and the database.
    AppRunClass = new TAppRunClass();
    ASSERT_TRUE(AppRunClass->LoadSysPara());
    auto owned = std::make_unique<FakeLink>();
    // The command takes ownership of the link below. This plain pointer stays usable for as long
    // as the command keeps it, and lets tests set answers and read the log.
    link = owned.get();
    command.SetUi(&ui);
    command.SetLink(std::move(owned));
  }
  void TearDown() override {
    delete AppRunClass;
    // The global is shared by the tests of this program; clearing it keeps a later one from using
    // the deleted object.
    AppRunClass = nullptr;
  }

  TestHome home;
  // Declared before the command, so it is destroyed after it and the pointer given to SetUi stays
  // valid for the command's whole life.
  FakeShellUi ui;
  FakeLink* link = nullptr;
  TDatabaseInitializeCommand command;
};

}  // namespace

TEST_F(DatabaseCreation, NewDatabaseInTheTypedFolderThenTheScript) {
  command.SetDataFolder(QStringLiteral("E:\\Data\\"));
  EXPECT_TRUE(command.Execute());
  EXPECT_EQ(link->log,
            QStringList({"connect master@db1 as sa", "select name from sysdatabases",
                         CreateDatabaseSql(QStringLiteral("Velmora"), QStringLiteral("E:\\Data\\")),
                         "connect Velmora@db1 as sa", "script of 2 batches"}));
  // The success box comes between "wait" and "closed": the wait box is still up while the user is
  // told that the database exists.
  EXPECT_EQ(ui.events, QStringList({"wait 正在创建数据库实体，请稍候...",
                                    "box 数据库实体创建成功，点击确定继续创建数据库对象！",
                                    "closed 正在创建数据库实体，请稍候...",
                                    "wait 正在创建数据库成员，请稍候...", "box 数据库创建成功！",
                                    "closed 正在创建数据库成员，请稍候..."}));
}

TEST_F(DatabaseCreation, ExistingDatabaseInOtherCaseIsUsedWithoutTheScript) {
  // VELMORA has to match the configured Velmora. A comparison that minded case would try to create
  // a database under a name already taken.
  link->databases = {"master", "VELMORA", "tempdb"};
  EXPECT_TRUE(command.Execute());
  EXPECT_FALSE(link->log.join(u'\n').contains(u"CREATE DATABASE"));
  EXPECT_FALSE(link->log.join(u'\n').contains(u"script"));
  EXPECT_EQ(ui.BoxTexts(), QStringList({"数据库已经存在!", "系统将使用已存在的数据库！"}));
  EXPECT_EQ(ui.boxes[0].flags, MB_TOPMOST | MB_ICONQUESTION);
}

// A script that fails is not a success, and the database it left half-built
// goes, so that the next start creates it again.
TEST_F(DatabaseCreation, FailedScriptIsAFailureAndTheNewDatabaseGoes) {
  link->scriptOutcome.ok = false;
  link->scriptOutcome.failedBatch = 1;
  link->scriptOutcome.failedLine = 3;
  link->scriptOutcome.error = QStringLiteral("Invalid column name 'y'.");
  EXPECT_FALSE(command.Execute());
  ASSERT_FALSE(ui.boxes.empty());
  const auto& last = ui.boxes.back();
  EXPECT_EQ(last.caption, u"程序中止");
  EXPECT_TRUE(last.text.startsWith(u"执行脚本出错："));
  EXPECT_TRUE(last.text.contains(u"Invalid column name 'y'."));
  EXPECT_TRUE(last.text.contains(u"3"));
  EXPECT_FALSE(ui.BoxTexts().contains(QStringLiteral("数据库创建成功！")));
  // Skips the five calls of a normal creation. The command goes back to master first, because SQL
  // Server does not drop a database that a connection is still using.
  EXPECT_EQ(link->log.mid(5), QStringList({"connect master@db1 as sa", "DROP DATABASE [Velmora]"}));
}

TEST_F(DatabaseCreation, MissingScriptFileIsAFailure) {
  // SetUp has already written the script, so it is removed here, before Execute looks for it.
  QFile::remove(home.File(QStringLiteral("Database/DBCreator.dat")));
  EXPECT_FALSE(command.Execute());
  EXPECT_EQ(ui.BoxTexts().last(), u"无法找到数据库初始化文件，数据库初始化失败，系统无法启动。");
  EXPECT_FALSE(link->log.join(u'\n').contains(u"script"));
}

TEST_F(DatabaseCreation, ServerErrorIsShownAndEndsTheCreation) {
  link->connectError = QStringLiteral("Adaptive Server is unavailable or does not exist");
  EXPECT_FALSE(command.Execute());
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].text, link->connectError);
  EXPECT_EQ(ui.boxes[0].caption, u"提示");
  EXPECT_EQ(ui.boxes[0].flags, MB_ICONERROR);
  // The wait box did not stay behind the error.
  EXPECT_EQ(ui.events,
            QStringList({"wait 正在创建数据库实体，请稍候...",
                         "closed 正在创建数据库实体，请稍候...", "box " + link->connectError}));

  // The same command runs again with connecting allowed, so this time the failure comes from
  // CREATE DATABASE. The boxes are cleared to count those of the second run alone.
  link->connectError.clear();
  link->execError = QStringLiteral("CREATE DATABASE permission denied");
  ui.boxes.clear();
  EXPECT_FALSE(command.Execute());
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].text, link->execError);
}

// Over the real driver: a server that is not there is an error message, not
// a hang or a crash, and the log says where it tried without the password.
TEST(OdbcLink, ClosedPortIsAnErrorLoggedWithoutThePassword) {
  QStringList lines;
  SetDebugSink([&](QStringView line) { lines << line.toString(); });
  TOdbcServerLink link;
  QString error;
  const bool connected =
      link.Connect({QStringLiteral("127.0.0.1"), QStringLiteral("sa"), QStringLiteral("Geheim;1}")},
                   QStringLiteral("master"), &error);
  // Done before the checks, because the sink holds a reference to the local list and must not be
  // called once the test has ended.
  ResetDebugSink();
  EXPECT_FALSE(connected);
  EXPECT_FALSE(error.isEmpty());
  const QString log = lines.join(u'\n');
  // The password contains a semicolon and a closing brace, both of which have a meaning in an ODBC
  // connection string. The mask has to replace the value as a whole and still leave the server and
  // port readable.
  EXPECT_TRUE(log.contains(u"PWD=******;")) << log.toStdString();
  EXPECT_TRUE(log.contains(u"SERVER=127.0.0.1;PORT=1433;")) << log.toStdString();
  EXPECT_FALSE(log.contains(u"Geheim")) << log.toStdString();
}

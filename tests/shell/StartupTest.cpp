// The start-up traced step by step, with a recording person in front of it,
// and its placement of the screens on one, two and three monitors.
#include "shell/AppFactory.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <ostream>

#include "Public/AppRunClass.h"
#include "Public/Ciphers.h"
#include "Public/GuiRoutines.h"
#include "Public/PubFunc.h"
#include "datastore/ArrangeDishs.h"
#include "datastore/Meals.h"
#include "datastore/SqliteDatabase.h"
#include "datastore/Waress.h"
#include "platform/ProfileIni.h"
#include "shell/Command.h"
#include "shell/FrmBase.h"
#include "shell/menu/FrmMain.h"
#include "shell/support/FakeStartupUi.h"
#include "shell/support/QtPrinters.h"
#include "shell/support/Screens.h"
#include "support/TestHome.h"

namespace {

using Trace = std::vector<std::pair<int, QString>>;

// The start-up with the steps that reach the database answered here.
class TestFactory : public TAppFactory {
 public:
  using TAppFactory::TAppFactory;
  // What the replaced steps answer. Set them after Make() and before Startup(); calls then records
  // which steps ran and in what order.
  bool dataLoads = true;
  bool databaseCreated = true;
  QStringList calls;

 protected:
  bool LoadDataFromDB() override {
    calls << QStringLiteral("load");
    return dataLoads;
  }
  bool CreateEmbeddedDatabase() override {
    calls << QStringLiteral("create embedded");
    return databaseCreated;
  }

 public:
  // With the embedded provider the base class does its own work and comes back into the
  // CreateEmbeddedDatabase() above. With SQL Server nothing of the base runs, so no server is
  // needed.
  bool InitDatabase() override {
    if (!SqlServerProvider()) return TAppFactory::InitDatabase();
    calls << QStringLiteral("create on server");
    return databaseCreated;
  }
};

// The customer display of the layers above, as the program hands it in.
struct FakeDisplay : TfrmBase {
  FakeDisplay() {
    // resize() takes the width first, so the swapped design constants make an upright form.
    FScreenKind = 1;
    resize(kDesignHeight, kDesignWidth);
  }
};

// Gives each test a temporary home holding the files a start needs, a recording user interface and
// the factory under test. A test adjusts settings and forms first, then calls Make() and
// Startup(), and reads the outcome from ui, the factory's calls and the settings file.
class Startup : public testing::Test {
 protected:
  void SetUp() override {
    // The program's own main menu, as main() hands it in.
    CommandForms() = {};
    // The program calls this creator during the start, so a test can still replace it up to then.
    CommandForms().mainForm = [] { return std::make_unique<TfrmMain>(); };
    Settings("");
    // The start checks the size of this file: 683 bytes are accepted, while a failure case below
    // uses 682.
    home.WriteBytes(QStringLiteral("Para/CSConfig.occ"), QByteArray(683, '\0'));
    QFile language(QStringLiteral(VELMORA_SOURCE_DIR "/resources/Language/CHS.ini"));
    ASSERT_TRUE(language.open(QIODevice::ReadOnly));
    home.WriteBytes(QStringLiteral("Language/CHS.ini"), language.readAll());
  }
  void TearDown() override {
    // Destroying the factory is the program's shutdown, so it happens while ui and home still
    // exist.
    factory.reset();
    CommandForms() = {};
  }
  // Rewrites the whole file, so keys from an earlier call are gone. The lines given land in the
  // SYSTEM section behind the database name.
  void Settings(const char* lines) {
    home.WriteGbk(QStringLiteral("SYSTEM.INI"),
                  QStringLiteral("[SYSTEM]\nsDBDataName=Velmora\n") + QString::fromUtf8(lines));
  }
  // The new factory is built before the assignment destroys the old one, and both use the same
  // globals. A test that starts twice must therefore call factory.reset() first, or the old
  // shutdown would run into the new context.
  TestFactory& Make(QStringList args = {QStringLiteral("velmora")}) {
    factory = std::make_unique<TestFactory>(ui, args);
    return *factory;
  }
  // Reads the file again, so it sees what the next start would see.
  QString Ini(const char* key) const {
    return platform::ProfileIni::ReadString(home.File(QStringLiteral("SYSTEM.INI")), u"SYSTEM",
                                            QString::fromLatin1(key));
  }

  TestHome home;
  FakeStartupUi ui;
  // Declared last and so destroyed first, ahead of the ui it was given.
  std::unique_ptr<TestFactory> factory;
};

// The drop from 95 to 90 is part of the expected order, and the customer display's step is
// announced even when no display is made.
const Trace kOrdinaryTrace = {{0, "初始化..."},
                              {5, "正在检查系统日期时间格式..."},
                              {20, "正在连接数据库..."},
                              {50, "正在加载基础数据..."},
                              {68, "正在启动后台服务..."},
                              {95, "正在创建主窗口..."},
                              {90, "正在创建顾客显示窗口..."},
                              {98, "正在显示系统窗口..."},
                              {100, "初始化完成..."}};

}  // namespace

TEST_F(Startup, OrdinaryStartShowsEveryStepAndTheMainWindow) {
  TestFactory& f = Make();
  ASSERT_TRUE(f.Startup());
  EXPECT_EQ(ui.progress, kOrdinaryTrace);
  EXPECT_EQ(ui.splashText, u"正在启动");
  EXPECT_EQ(ui.dialogsShown, 0);
  EXPECT_TRUE(ui.boxes.empty());
  // Without bFrist in the settings no creation step runs, only the load.
  EXPECT_EQ(f.calls, QStringList({"load"}));
  QWidget* main = ApplicationForms().mainForm.get();
  ASSERT_NE(qobject_cast<TfrmMain*>(main), nullptr);
  EXPECT_TRUE(main->isVisible());
  EXPECT_EQ(main->windowTitle(), u"主页面");
  EXPECT_EQ(hMain.load(), main);
  // No test form was handed in for the customer display, so its handle stays null although its
  // step was shown.
  EXPECT_EQ(hDisplay.load(), nullptr);
  EXPECT_EQ(GetShortDateFormat(), u"yyyy-MM-dd");
  EXPECT_FALSE(AppRunClass->RunState.bAutoRun);
  // The formats are the program's now; a second check changes nothing.
  EXPECT_FALSE(f.CheckDateTimeFormat());
}

TEST_F(Startup, AutomaticStartCountsDownSecondBySecond) {
  // The countdown needs both this setting and -zd on the command line; the two tests that follow
  // take one of them away.
  Settings("bAutoRun=1\niRunDelay=5\n");
  TestFactory& f = Make({"velmora", "-zd", "user", "pass"});
  ASSERT_TRUE(f.Startup());
  // Entries 0 and 1 are the steps at 0 and 5, entries 2 to 6 the five seconds, and entry 7 is the
  // ordinary step at 20.
  Trace countdown(ui.progress.begin() + 2, ui.progress.begin() + 7);
  Trace expected;
  for (int n = 5; n >= 1; --n) {
    expected.emplace_back(3, QStringLiteral("系统已设置了延时启动，系统会在 %1 秒后启动. ").arg(n));
  }
  EXPECT_EQ(countdown, expected);
  EXPECT_EQ(ui.progress[7].first, 20);
  EXPECT_EQ(ui.sleeps, std::vector<int>(5, 1000));
  // A lower bound only: messages must be processed at least once for each second waited, so the
  // splash stays alive, but more often does no harm.
  EXPECT_GE(ui.messagesProcessed, 5);
  EXPECT_TRUE(AppRunClass->RunState.bAutoRun);
  // The command line carries the login in scrambled form, so the expectation runs the same routine
  // over the argument.
  EXPECT_EQ(AppRunClass->RunState.User, UnscrambleText(QStringLiteral("user"), QString()));
  EXPECT_EQ(AppRunClass->RunState.Password, UnscrambleText(QStringLiteral("pass"), QString()));
}

TEST_F(Startup, ZdWithoutAutoRunSettingIsAnOrdinaryStart) {
  Settings("bAutoRun=0\niRunDelay=5\n");
  TestFactory& f = Make({"velmora", "-zd", "user", "pass"});
  ASSERT_TRUE(f.Startup());
  EXPECT_EQ(ui.progress, kOrdinaryTrace);
  EXPECT_TRUE(ui.sleeps.empty());
  EXPECT_FALSE(AppRunClass->RunState.bAutoRun);
  // The login on the command line is ignored too when the setting is off.
  EXPECT_TRUE(AppRunClass->RunState.User.isEmpty());
}

TEST_F(Startup, AutoRunWithoutZdOrWithoutDelayDoesNotWait) {
  Settings("bAutoRun=1\niRunDelay=5\n");
  ASSERT_TRUE(Make().Startup());
  EXPECT_TRUE(ui.sleeps.empty());
  // Ends the first program before the second start, which reads the changed settings.
  factory.reset();
  Settings("bAutoRun=1\niRunDelay=0\n");
  // The ui outlives the factory and still holds the first start's steps. The sleeps need no
  // clearing, as they were just found empty.
  ui.progress.clear();
  ASSERT_TRUE(Make({"velmora", "-zd", "u", "p"}).Startup());
  EXPECT_TRUE(ui.sleeps.empty());
  EXPECT_EQ(ui.progress, kOrdinaryTrace);
}

TEST_F(Startup, CancelledFirstRunDialogEndsTheProgramQuietly) {
  // The first-run flag together with SQL Server brings up the dialog; the embedded provider goes
  // without it.
  Settings("bFrist=1\nsDBProvider=SQL Server\n");
  ui.dialogAnswer = [] { return false; };
  TestFactory& f = Make();
  EXPECT_FALSE(f.Startup());
  EXPECT_EQ(ui.dialogsShown, 1);
  EXPECT_TRUE(ui.boxes.empty());
  // The start ends at the connecting step, before creation is announced at 30. With no box shown
  // and the flag still 1, the next start asks again.
  EXPECT_EQ(ui.progress.back().first, 20);
  EXPECT_TRUE(f.calls.isEmpty());
  EXPECT_EQ(Ini("bFrist"), u"1");
}

TEST_F(Startup, ConfirmedFirstRunCreatesTheDatabaseAndIsNotAskedAgain) {
  Settings("bFrist=1\nsDBProvider=SQL Server\n");
  ui.dialogAnswer = [] { return true; };
  ASSERT_TRUE(Make().Startup());
  // The creation step comes fourth, after those at 0, 5 and 20.
  EXPECT_EQ(ui.progress[3], std::make_pair(30, QStringLiteral("正在创建数据库...")));
  EXPECT_EQ(factory->calls, QStringList({"create on server", "load"}));
  EXPECT_EQ(Ini("bFrist"), u"0");
  factory.reset();
  // The settings are deliberately not written again: the second start must find the 0 that the
  // first one stored. Only the ui's counter is reset, and the new factory begins with empty calls.
  ui.dialogsShown = 0;
  ASSERT_TRUE(Make().Startup());
  EXPECT_EQ(ui.dialogsShown, 0);
  EXPECT_EQ(factory->calls, QStringList({"load"}));
}

// The first run tries again at the next start when the creation failed.
TEST_F(Startup, FailedCreationKeepsTheFirstRun) {
  Settings("bFrist=1\nsDBProvider=SQL Server\n");
  ui.dialogAnswer = [] { return true; };
  TestFactory& f = Make();
  // The stub reads this when the creation step runs, so it has to be set before Startup().
  f.databaseCreated = false;
  EXPECT_FALSE(f.Startup());
  EXPECT_EQ(ui.progress.back().first, 30);
  EXPECT_EQ(Ini("bFrist"), u"1");
}

TEST_F(Startup, EmbeddedFirstRunAsksNothing) {
  Settings("bFrist=1\nsDBProvider=SQLite\n");
  TestFactory& f = Make();
  ASSERT_TRUE(f.Startup());
  EXPECT_EQ(ui.dialogsShown, 0);
  EXPECT_TRUE(ui.boxes.empty());
  // The first entry shows that the base InitDatabase() ran and reached the replaced creation step.
  EXPECT_EQ(f.calls, QStringList({"create embedded", "load"}));
  EXPECT_EQ(Ini("bFrist"), u"0");
}

namespace {

// One way to make a start fail. spoil breaks a single thing in a home that is otherwise complete,
// dataLoads is the answer of the load step, and lastProgress is the last step shown before the
// start gave up.
struct FailureCase {
  const char* name;
  std::function<void(TestHome&)> spoil;
  bool dataLoads;
  const char* boxText;  // empty: no box
  const char* boxCaption;
  int lastProgress;
};
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

// Startup is already a test fixture, so the parameter comes in through the separate interface.
class StartupFailure : public Startup, public testing::WithParamInterface<FailureCase> {};

}  // namespace

TEST_P(StartupFailure, EndsTheProgramWithItsBoxAndShutsDown) {
  const FailureCase& c = GetParam();
  // Runs after SetUp() has written the good files and before the factory exists, so no part of the
  // start sees the intact state.
  c.spoil(home);
  TestFactory& f = Make();
  f.dataLoads = c.dataLoads;
  EXPECT_FALSE(f.Startup());
  EXPECT_EQ(ui.progress.back().first, c.lastProgress);
  if (*c.boxText) {
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].text, QString::fromUtf8(c.boxText));
    EXPECT_EQ(ui.boxes[0].caption, QString::fromUtf8(c.boxCaption));
    // The mask picks the icon bits out of the message box flags and leaves the button choice
    // unchecked.
    EXPECT_EQ(ui.boxes[0].flags & 0xF0, MB_ICONWARNING);
  } else {
    EXPECT_TRUE(ui.boxes.empty());
  }
  // A failed start leaves no main form behind, also when it got as far as creating one.
  EXPECT_EQ(ApplicationForms().mainForm, nullptr);
  // The shutdown after a failed start is the full one: the context goes, and the waiting notice is
  // opened and closed as the last event.
  factory.reset();
  EXPECT_EQ(AppRunClass, nullptr);
  EXPECT_TRUE(ui.events.contains(u"wait 正在退出程序，释放系统资源，请稍候..."));
  EXPECT_EQ(ui.events.last(), u"closed 正在退出程序，释放系统资源，请稍候...");
}

// Parameter files and settings fail at 0, before any other step is shown; the dish data fails at
// 50 and the main form at 95, there without a box. The POS number has 17 letters and leads to a
// trade key of 31 bytes, so the key adds 14 bytes and one letter fewer would reach the limit of
// 30.
INSTANTIATE_TEST_SUITE_P(
    Rows, StartupFailure,
    testing::Values(
        FailureCase{"NoSettings",
                    [](TestHome& h) { QFile::remove(h.File(QStringLiteral("SYSTEM.INI"))); }, true,
                    "系统参数加载失败，程序无法启动！", "提示", 0},
        FailureCase{"CardConfigurationOfWrongSize",
                    [](TestHome& h) {
                      // One byte short of the accepted size.
                      h.WriteBytes(QStringLiteral("Para/CSConfig.occ"), QByteArray(682, '\0'));
                    },
                    true, "系统参数加载失败，程序无法启动！", "提示", 0},
        FailureCase{"NoLanguageFile",
                    [](TestHome& h) { QFile::remove(h.File(QStringLiteral("Language/CHS.ini"))); },
                    true, "缺少语言文件，系统无法正常启动！", "提示", 0},
        // Its trade keys would not fit the record queue's key field.
        FailureCase{"PosIdTooLongForTheTradeKeys",
                    [](TestHome& h) {
                      // Replaces the whole settings file, so the database name has to be given
                      // again.
                      h.WriteGbk(QStringLiteral("SYSTEM.INI"),
                                 QStringLiteral("[SYSTEM]\nsDBDataName=Velmora\n"
                                                "sPosID=ABCDEFGHIJKLMNOPQ\n"));
                    },
                    true,
                    "POS 编号 \"ABCDEFGHIJKLMNOPQ\" 无法使用，程序无法启动：终端编号过长："
                    "交易号为 31 字节，最多 30 字节",
                    "提示", 0},
        FailureCase{"DishArrangementNotLoaded", [](TestHome&) {}, false,
                    "菜品排餐数据加载失败，程序无法启动！", "系统提示", 50},
        FailureCase{
            "NoMainForm",
            [](TestHome&) { CommandForms().mainForm = [] { return std::unique_ptr<QWidget>(); }; },
            true, "", "", 95}));

namespace {

// A screen that notes when it goes: with the context still there or not,
// and whether the shutdown had been announced by then.
struct Recorded : QWidget {
  Recorded(QStringList* e, QString n) : events(e), name(std::move(n)) {}
  // Tests for the context before reading its closing flag, because the global is null once the
  // context is gone. The note goes into a list this object does not own and which must outlive it.
  ~Recorded() override {
    *events << name + (!AppRunClass            ? QStringLiteral(" freed after the context")
                       : AppRunClass->bClosing ? QStringLiteral(" freed, context alive, closing")
                                               : QStringLiteral(" freed, context alive"));
  }
  QStringList* events;
  QString name;
};

}  // namespace

TEST_F(Startup, ShutdownFreesTheScreensBeforeTheContext) {
  // The screens, the thread and the ui all write into this one list, so their order relative to
  // each other can be compared.
  QStringList& events = ui.events;
  CommandForms().mainForm = [&] { return std::make_unique<Recorded>(&events, "main"); };
  // Stopping takes two steps: the thread is told to end and then waited for, and the expected list
  // requires that order.
  struct Thread : TBackgroundThread {
    explicit Thread(QStringList* e) : events(e) {}
    void Terminate() override { *events << QStringLiteral("thread told to stop"); }
    void WaitFor() override { *events << QStringLiteral("thread ended"); }
    QStringList* events;
  };
  TestFactory& f = Make();
  // The context exists from Make() on, and the threads are started within Startup(), so
  // registration belongs between the two.
  AppRunClass->RegisterThread({QStringLiteral("t"), 1, 1, nullptr,
                               [&](TAppRunClass&) { return std::make_unique<Thread>(&events); }});
  ASSERT_TRUE(f.Startup());
  // Drops what the start itself recorded, so the list below is the shutdown alone.
  events.clear();
  factory.reset();
  // The main form goes while the context lives, because it may still use it. The threads are
  // stopped behind the waiting notice, which closes last.
  EXPECT_EQ(events, QStringList({"main freed, context alive, closing",
                                 "wait 正在退出程序，释放系统资源，请稍候...", "splash freed",
                                 "thread told to stop", "thread ended",
                                 "closed 正在退出程序，释放系统资源，请稍候..."}));
  EXPECT_EQ(AppRunClass, nullptr);
}

// The customer display's downloads look at the closing flag: it is set
// before the display goes.
TEST_F(Startup, TheCustomerDisplayGoesAfterTheShutdownWasAnnounced) {
  // Each entry is a name, a position and a size. The second monitor is needed because with one
  // alone no customer display is made.
  RUN_WITH_SCREENS({"a-operator", 0, 0, 1366, 768}, {"b-customer", 1366, 0, 1080, 1920});
  QStringList& events = ui.events;
  CommandForms().customerDisplay = [&] { return std::make_unique<Recorded>(&events, "display"); };
  ASSERT_TRUE(Make().Startup());
  events.clear();
  factory.reset();
  // Looks for this single entry, since the order of the other events is the matter of the test
  // before.
  EXPECT_TRUE(events.contains(u"display freed, context alive, closing"))
      << events.join(u'|').toStdString();
}

// ---- placement on the monitors ----

namespace {

// Only hands in the creator; whether it is called depends on the monitors and the run mode. Call
// it before Startup().
void HandInDisplay() {
  CommandForms().customerDisplay = [] { return std::make_unique<FakeDisplay>(); };
}

}  // namespace

TEST_F(Startup, OneMonitor) {
  // The corner lies away from 0,0, so a window left at the default origin is noticed.
  RUN_WITH_SCREENS({"a-operator", 200, 100, 1920, 1080});
  HandInDisplay();
  ASSERT_TRUE(Make().Startup());
  // The window with its frame starts at the monitor's corner; inside, the
  // form has the monitor's size.
  EXPECT_EQ(ApplicationForms().mainForm->frameGeometry().topLeft(), QPoint(200, 100));
  EXPECT_EQ(ApplicationForms().mainForm->size(), QSize(1920, 1080));
  // A display was handed in, but a single monitor belongs to the main form.
  EXPECT_EQ(ApplicationForms().customerDisplay, nullptr);
  EXPECT_EQ(hDisplay.load(), nullptr);
}

TEST_F(Startup, TwoMonitors) {
  RUN_WITH_SCREENS({"a-operator", 0, 0, 1366, 768}, {"b-customer", 1366, 0, 1080, 1920});
  HandInDisplay();
  ASSERT_TRUE(Make().Startup());
  EXPECT_EQ(ApplicationForms().mainForm->frameGeometry().topLeft(), QPoint(0, 0));
  EXPECT_EQ(ApplicationForms().mainForm->size(), QSize(1366, 768));
  QWidget* display = ApplicationForms().customerDisplay.get();
  ASSERT_NE(display, nullptr);
  EXPECT_TRUE(display->isVisible());
  EXPECT_EQ(display->frameGeometry().topLeft(), QPoint(1366, 0));
  // The upright form is stretched from its design size to the full second monitor.
  EXPECT_EQ(display->size(), QSize(1080, 1920));
  EXPECT_EQ(hDisplay.load(), display);
}

// The display is moved on by every monitor other than the primary, from the
// last to the first, and ends wholly on the first of them.
TEST_F(Startup, ThreeMonitors) {
  // The third monitor starts at 1366 + 768 = 2134. The display visits it first and then moves on
  // to 1366, so a loop running the other way would leave it on the third.
  RUN_WITH_SCREENS({"a-operator", 0, 0, 1366, 768}, {"b-customer", 1366, 0, 768, 1366},
                   {"c-third", 2134, 0, 768, 1366});
  HandInDisplay();
  ASSERT_TRUE(Make().Startup());
  EXPECT_EQ(ApplicationForms().mainForm->frameGeometry().topLeft(), QPoint(0, 0));
  // Three monitors: nothing is scaled.
  EXPECT_EQ(ApplicationForms().customerDisplay->size(), QSize(768, 1366));
  EXPECT_EQ(ApplicationForms().customerDisplay->frameGeometry().topLeft(), QPoint(1366, 0));
}

TEST_F(Startup, RecognitionOnlyModeMakesNoDisplay) {
  RUN_WITH_SCREENS({"a-operator", 0, 0, 1366, 768}, {"b-customer", 1366, 0, 1080, 1920});
  Settings("iRunMode=1\n");
  // Records a call of the creator, which a null handle alone would not tell apart from a display
  // made and thrown away again.
  bool asked = false;
  CommandForms().customerDisplay = [&] {
    asked = true;
    return std::make_unique<FakeDisplay>();
  };
  ASSERT_TRUE(Make().Startup());
  EXPECT_FALSE(asked);
  EXPECT_EQ(hDisplay.load(), nullptr);
}

// ---- the embedded database, for real ----

namespace {

// Runs the unmodified factory against a real SQLite file, with the schema taken from the source
// tree. Nothing is answered by stubs here except the user interface.
class EmbeddedStartup : public Startup {
 protected:
  void SetUp() override {
    // Must come first: it writes ordinary settings, which the last line here replaces with those
    // of an embedded first run.
    Startup::SetUp();
    QFile schema(QStringLiteral(VELMORA_SOURCE_DIR "/resources/Database/DBCreator.sqlite.sql"));
    ASSERT_TRUE(schema.open(QIODevice::ReadOnly));
    home.WriteBytes(QStringLiteral("Database/DBCreator.sqlite.sql"), schema.readAll());
    Settings("bFrist=1\nsDBProvider=SQLite\n");
  }
  // Loads the sample canteen of the run command into the database file.
  void LoadSample() {
    // Needs the database file to exist already, and the program to be shut down so that it does
    // not hold the file. A failing ASSERT leaves only this helper, not the calling test.
    QFile sample(QStringLiteral(VELMORA_SOURCE_DIR "/scripts/sample-catalogue.sql"));
    ASSERT_TRUE(sample.open(QIODevice::ReadOnly));
    const QString name = QStringLiteral("sample");
    {
      QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
      db.setDatabaseName(home.File(QStringLiteral("Data/Velmora.db")));
      ASSERT_TRUE(db.open());
      // The SQLite driver executes one statement per call, so the script is taken apart first.
      for (const QString& statement : SplitSqlScript(QString::fromUtf8(sample.readAll()))) {
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(statement)) << q.lastError().text().toStdString();
      }
      db.close();
    }
    // The block above has ended, so neither the connection handle nor a query is left when the
    // name is removed.
    QSqlDatabase::removeDatabase(name);
  }
  // The base TearDown() resets only the other factory, so the tests reset this one themselves. If
  // an ASSERT ends a test early, the member is still destroyed before ui and home.
  std::unique_ptr<TAppFactory> real;
};

}  // namespace

TEST_F(EmbeddedStartup, FirstRunCreatesTheDatabaseThatTheDataStoreLoads) {
  real = std::make_unique<TAppFactory>(ui, QStringList{QStringLiteral("velmora")});
  ASSERT_TRUE(real->Startup());
  EXPECT_EQ(ui.dialogsShown, 0);
  EXPECT_TRUE(ui.boxes.empty());
  EXPECT_TRUE(QFileInfo::exists(home.File(QStringLiteral("Data/Velmora.db"))));
  EXPECT_EQ(Ini("bFrist"), u"0");
  // The schema brings tables without dishes, so an empty store that loads without error is the
  // right result.
  EXPECT_EQ(AppRunClass->FWaress->Count(), 0);
  // Ends the program and its use of the file before the sample is written into it.
  real.reset();

  // The next start is an ordinary one and reads what was put in the file.
  LoadSample();
  ui.progress.clear();
  real = std::make_unique<TAppFactory>(ui, QStringList{QStringLiteral("velmora")});
  ASSERT_TRUE(real->Startup());
  // The stored flag is 0 now, so the creation step at 30 no longer appears.
  EXPECT_EQ(ui.progress, kOrdinaryTrace);
  EXPECT_EQ(AppRunClass->FWaress->Count(), 30);
  EXPECT_EQ(AppRunClass->FMeals->Count(), 3);
  // Comes to 7 * 56 = 392 entries.
  EXPECT_EQ(AppRunClass->FArrangeDishs->Count(), 7 * (10 + 23 + 23));
  const auto dish = AppRunClass->FWaress->Find(QStringLiteral("1001"), Twaress::kByDishID);
  ASSERT_TRUE(dish.has_value());
  EXPECT_EQ(dish->DishName, u"红烧肉");
  // The identifier must match the one computed from the dish number, so it can be derived again
  // without a lookup.
  EXPECT_EQ(dish->Guid, DishGuidFromID(QStringLiteral("1001")));
  real.reset();
}

TEST_F(EmbeddedStartup, MissingSchemaKeepsTheFirstRunAndMakesNoFile) {
  QFile::remove(home.File(QStringLiteral("Database/DBCreator.sqlite.sql")));
  real = std::make_unique<TAppFactory>(ui, QStringList{QStringLiteral("velmora")});
  EXPECT_FALSE(real->Startup());
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].text, u"无法找到数据库初始化文件，数据库初始化失败，系统无法启动。");
  EXPECT_EQ(Ini("bFrist"), u"1");
  // Opening an SQLite database creates its file, so this also shows that a missing schema leaves
  // no empty database behind.
  EXPECT_FALSE(QFileInfo::exists(home.File(QStringLiteral("Data/Velmora.db"))));
  real.reset();
}

// A schema that breaks off is a failed creation: shown, no database left,
// and the next start tries again.
TEST_F(EmbeddedStartup, BrokenSchemaIsAFailureAndLeavesNoDatabase) {
  // The first statement is valid and the second is not, so the failure comes when a table already
  // exists.
  home.WriteGbk(QStringLiteral("Database/DBCreator.sqlite.sql"),
                QStringLiteral("CREATE TABLE T_B_Dish (fKeyID INTEGER);\nCREATE TABLE oops (;\n"));
  real = std::make_unique<TAppFactory>(ui, QStringList{QStringLiteral("velmora")});
  EXPECT_FALSE(real->Startup());
  ASSERT_EQ(ui.boxes.size(), 1u);
  // Only the beginning is compared, as the rest is the error text of the database driver.
  EXPECT_TRUE(ui.boxes[0].text.startsWith(u"执行脚本出错：")) << ui.boxes[0].text.toStdString();
  EXPECT_EQ(ui.boxes[0].caption, u"程序中止");
  EXPECT_EQ(Ini("bFrist"), u"1");
  // The half-built file must be gone, or the first table would already be there when the next
  // start runs the schema again.
  EXPECT_FALSE(QFileInfo::exists(home.File(QStringLiteral("Data/Velmora.db"))));
  real.reset();
}

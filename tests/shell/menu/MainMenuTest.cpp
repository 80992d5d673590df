/*
 * Runs the main menu form against a simulated engine, a real worker pool, a temporary program
 * folder and a small database. A test writes its settings first and then shows the form, which
 * starts the engine program, polls the simulator and enables its buttons as the answers come in.
 * Waiting goes through the Qt event loop so that the form can update itself meanwhile. The engine
 * client, the worker pool, the screen callbacks and hMain are global, which makes the order of
 * set-up and teardown matter.
 */
#include "shell/menu/FrmMain.h"

#include "Public/AppRunClass.h"
#include "Public/LogUtils.h"
#include "engine/ConnEKTO.h"
#include "platform/WorkerPool.h"
#include "shell/FrmDBLock.h"
#include "shell/Messages.h"
#include "shell/menu/EngineStarter.h"
#include "shell/menu/MenuServer.h"
#include "shell/menu/PngButton.h"

#include <gtest/gtest.h>

#include <httplib.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <mutex>

#include "EktoSimHarness.h"
#include "MenuContext.h"

namespace {

// The state polls the simulator has answered.
int StatePolls(EktoSim& sim) {
  int n = 0;
  // Counts by path, so other requests to the simulator do not disturb the number.
  for (const auto& r : sim.Requests())
    n += r["path"].get<std::string>().find("stat/service_status") != std::string::npos ? 1 : 0;
  return n;
}

// Collects the debug output while alive. The lock lets lines arrive from worker threads while the
// test searches, and the destructor removes the sink before the list goes.
class DebugLines {
 public:
  DebugLines() {
    SetDebugSink([this](QStringView line) {
      std::lock_guard guard(lock_);
      lines_ << line.toString();
    });
  }
  ~DebugLines() { ResetDebugSink(); }
  bool Has(const QString& part) {
    std::lock_guard guard(lock_);
    for (const QString& l : lines_) {
      if (l.contains(part)) return true;
    }
    return false;
  }

 private:
  std::mutex lock_;
  QStringList lines_;
};

// A program folder with its settings, the language file and a data store,
// the worker pool and an engine client on the simulator.
class MainMenuTest : public testing::Test {
 protected:
  // The pool and the engine client are made before any form exists, since the form works with both
  // from the moment it is shown.
  void SetUp() override {
    ASSERT_TRUE(sim.Started());
    QDir().mkpath(menu.home.File(QStringLiteral("Language")));
    ASSERT_TRUE(QFile::copy(TestSourceDir() + QStringLiteral("/../resources/Language/CHS.ini"),
                            menu.home.File(QStringLiteral("Language/CHS.ini"))));
    ASSERT_TRUE(menu.context.LoadLanguage());
    // The program ends at once, which is enough: it has to be startable, while readiness is
    // answered by the simulator.
    menu.home.WriteBytes(QStringLiteral("bin/engine"), "#!/bin/sh\nexit 0\n");
    QFile::setPermissions(menu.home.File(QStringLiteral("bin/engine")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    platform::InitWorkerPool();
    InitEngineModule(sim.Port());
    // Tests never share a fixed port.
    EktoClient->MenuPort = 0;
  }
  // Takes things down against the order of set-up. The form goes first because its starter still
  // has jobs on the pool and polls through the client. The screen callbacks are cleared because
  // they outlive the test and may refer to its locals.
  void TearDown() override {
    form.reset();
    MainMenuScreens() = {};
    FinalizeEngineModule();
    platform::FinalizeWorkerPool();
  }

  // Adds the section heading itself, so callers pass bare key lines. Call it before Show, so that
  // the form starts with these values.
  void Settings(const QString& lines) {
    menu.home.WriteGbk(QStringLiteral("SYSTEM.INI"), QStringLiteral("[SYSTEM]\n") + lines);
    ASSERT_TRUE(menu.context.LoadSysPara());
  }
  QString Engine() const { return menu.home.File(QStringLiteral("bin/engine")); }

  // The fixture keeps the form, so the reference stays valid until the form is reset or shown
  // anew.
  TfrmMain& Show() {
    form = std::make_unique<TfrmMain>();
    form->show();
    return *form;
  }

  EktoSim sim;
  MenuContext menu;
  std::unique_ptr<TfrmMain> form;
};

TEST_F(MainMenuTest, TheCheckoutIsEnabledWhenTheEngineReportsReadyOnItsSeventhPoll) {
  // Six answers of not ready, so the seventh poll is the first to succeed.
  EktoSim slow({QStringLiteral("--not-ready"), QStringLiteral("6")});
  ASSERT_TRUE(slow.Started());
  // SetUp has tied the client to the fixture's own simulator; it is made again for the port of
  // this slower one.
  FinalizeEngineModule();
  InitEngineModule(slow.Port());
  Settings(QStringLiteral("sPosID=00042\nsEKTOPath=%1\n").arg(Engine()));
  QElapsedTimer clock;
  clock.start();
  TfrmMain& m = Show();
  EXPECT_EQ(EktoClient->ClientID, QStringLiteral("00042"));
  EXPECT_FALSE(m.Act_Work->isEnabled());
  EXPECT_FALSE(m.PngBtn_Work->isEnabled());
  EXPECT_EQ(m.PngBtn_Work->toolTip(), QStringLiteral("正在等待识别引擎就绪"));

  // Half a second and seven periods of one second come to about 7.5 s, above the 7 s floor checked
  // next and half of this limit.
  ASSERT_TRUE(QTest::qWaitFor([&] { return m.PngBtn_Work->isEnabled(); }, 15000));
  // Half a second to the start, then one poll a second.
  EXPECT_GE(clock.elapsed(), 7000);
  EXPECT_TRUE(m.Act_Work->isEnabled());
  EXPECT_TRUE(m.FEngineStarted());
  EXPECT_EQ(m.Engine().Polls(), 7);
  // Time enough for two more polls; the count staying at 7 shows that polling ends with the first
  // ready answer.
  QTest::qWait(2200);
  EXPECT_EQ(StatePolls(slow), 7);
  // Without dish collection the collection button stays off, and nothing
  // listens for "/getmenu".
  EXPECT_FALSE(m.Act_Default->isEnabled());
  EXPECT_EQ(m.MenuServer(), nullptr);
}

struct PathCase {
  const char* name;
  const char* path;  // relative to the home, "" for none
  int code;
  const char* text;
};
void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }
class MainMenuEngineFault : public MainMenuTest, public testing::WithParamInterface<PathCase> {};

TEST_P(MainMenuEngineFault, LeavesBothEngineActionsDisabledAndSaysWhy) {
  DebugLines debug;
  const PathCase& c = GetParam();
  menu.home.WriteBytes(QStringLiteral("bin/notes.txt"), "not a program\n");
  const QString path = *c.path ? menu.home.File(QString::fromUtf8(c.path)) : QString();
  // Collection is switched on and both screens are supplied, so the failed engine start is the one
  // reason left for the two actions to be off.
  Settings(QStringLiteral("bDishCollection=1\nsEKTOPath=%1\n").arg(path));
  MainMenuScreens().checkout = [](QWidget*) {};
  MainMenuScreens().dishes = [](QWidget*) {};
  TfrmMain& m = Show();
  const QString line = QStringLiteral("code:%1 %2").arg(c.code).arg(QString::fromUtf8(c.text));
  ASSERT_TRUE(QTest::qWaitFor([&] { return debug.Has(line); }, 5000)) << line.toStdString();
  // Longer than one poll period, so a poll started in spite of the fault would have reached the
  // simulator.
  QTest::qWait(1500);
  EXPECT_FALSE(m.FEngineStarted());
  EXPECT_EQ(m.FShellResult(), c.code);
  EXPECT_FALSE(m.Act_Work->isEnabled());
  EXPECT_FALSE(m.Act_Default->isEnabled());
  EXPECT_TRUE(m.PngBtn_Work->toolTip().contains(QString::fromUtf8(c.text)));
  EXPECT_EQ(StatePolls(sim), 0);
}

// The codes are those of the launch itself: a missing file in an existing folder gives 2, a
// missing folder gives 3. The text has to appear both in the log and in the button's tooltip.
INSTANTIATE_TEST_SUITE_P(
    Table, MainMenuEngineFault,
    testing::Values(PathCase{"EmptyPath", "", 2, "文件名错误"},
                    PathCase{"MissingProgram", "bin/ekto", 2, "文件名错误"},
                    PathCase{"MissingFolder", "gone/ekto", 3, "路径名错误"},
                    PathCase{"NotAProgram", "bin/notes.txt", 31, "没有相关联的应用程序"}),
    [](const testing::TestParamInfo<PathCase>& info) { return std::string(info.param.name); });

TEST_F(MainMenuTest, ExitDuringThePollLeavesNoJobBehind) {
  // So many refusals that the engine does not become ready within the test, which keeps the
  // polling going until the exit.
  EktoSim never({QStringLiteral("--not-ready"), QStringLiteral("100000")});
  ASSERT_TRUE(never.Started());
  FinalizeEngineModule();
  InitEngineModule(never.Port());
  Settings(QStringLiteral("sEKTOPath=%1\n").arg(Engine()));
  TfrmMain& m = Show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return m.Engine().Polls() >= 2; }, 6000));
  // Kept as a key for the pool's job count. After the form is reset it is compared as an address
  // and must not be dereferenced.
  const TEngineStarter* engine = &m.Engine();
  m.Act_Exit->trigger();
  EXPECT_FALSE(m.isVisible());
  form.reset();
  EXPECT_EQ(platform::Workers()->PendingCount(engine), 0);
  // Taken once the form is gone. The 2.5 s that follow would hold two more polls, so an equal
  // count means that polling has really stopped.
  const int polls = StatePolls(never);
  QTest::qWait(2500);
  EXPECT_EQ(StatePolls(never), polls);
  EXPECT_EQ(hMain.load(), nullptr);
}

TEST_F(MainMenuTest, WithDishCollectionTheMenuIsServedAndCollectionFollowsTheEngine) {
  Settings(QStringLiteral("bDishCollection=1\nsEKTOPath=%1\n").arg(Engine()));
  // Fills the containers from the database before the form starts serving the menu from them.
  ASSERT_TRUE(menu.Load());
  int opened = 0;
  MainMenuScreens().dishes = [&](QWidget* parent) {
    EXPECT_NE(parent, nullptr);
    ++opened;
  };
  TfrmMain& m = Show();
  ASSERT_NE(m.MenuServer(), nullptr);
  // The configured port is 0, so the system picks a free one and the client has to ask the server
  // which it got.
  httplib::Client client("127.0.0.1", m.MenuServer()->Port());
  auto reply = client.Post("/getmenu", R"({"machine_uuid":"m"})", "application/json");
  ASSERT_TRUE(reply);
  // Searching backwards from position 0 can match at the start alone, so this tests for a prefix.
  // The dishes after it depend on the current day.
  EXPECT_EQ(reply->body.rfind(R"({"head":{"code":0,"msg":"ok"},"body":[)", 0), 0u);
  EXPECT_EQ(hMain.load(), &m);

  // The menu is served at once, but the collection button has to wait for the engine's ready
  // answer.
  ASSERT_TRUE(QTest::qWaitFor([&] { return m.Act_Default->isEnabled(); }, 6000));
  EXPECT_TRUE(m.Act_Work->isEnabled());
  QTest::mouseClick(m.PngBtn_Default, Qt::LeftButton);
  EXPECT_EQ(opened, 1);
}

TEST_F(MainMenuTest, TakesItsTextsFromTheLanguageFile) {
  Settings(QStringLiteral("iRunMode=1\n"));
  TfrmMain& m = Show();
  EXPECT_EQ(m.PngBtn_Work->text(), menu.context.GetLagDisplay(0, 250));
  // Two empty texts would also be equal, so this makes sure that the language file really supplied
  // one.
  EXPECT_FALSE(m.PngBtn_Work->text().isEmpty());
  EXPECT_EQ(m.PngBtn_Exit->text(), menu.context.GetLagDisplay(0, 10));
  EXPECT_TRUE(
      m.lbl_Ver->text().startsWith(menu.context.GetLagDisplay(0, 6) + QStringLiteral(" : ")));
  // Screens that are not there yet: their buttons are off and say so.
  EXPECT_FALSE(m.PngBtn_SYS->isEnabled());
  EXPECT_TRUE(m.PngBtn_SYS->toolTip().contains(QStringLiteral("尚未安装")));
  EXPECT_FALSE(m.PngBtn_Comm->isEnabled());
  EXPECT_FALSE(m.PngBtn_PassWord->isEnabled());
  EXPECT_TRUE(m.PngBtn_Exit->isEnabled());
}

TEST_F(MainMenuTest, TheLockScreenOpensOnceAndItsExitEndsTheMenu) {
  Settings(QString());
  TfrmMain& m = Show();
  int locks = 0;
  bool secondHandled = false;
  // The message sent below does not return while the lock screen is open. The timer fires inside
  // that wait, which is the one chance to look at the screen, send the second request and click
  // its exit.
  QTimer::singleShot(300, [&] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (qobject_cast<Tfrm_DBLock*>(w) && w->isVisible()) ++locks;
    }
    // A second request while it is open opens nothing more.
    secondHandled = platform::SendMessage(&m, WM_SHOWDBLOCK).delivered;
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (auto* lock = qobject_cast<Tfrm_DBLock*>(w))
        QTest::mouseClick(lock->PngBtn_Exit, Qt::LeftButton);
    }
  });
  EXPECT_TRUE(platform::SendMessage(&m, WM_SHOWDBLOCK).delivered);
  EXPECT_EQ(locks, 1);
  EXPECT_TRUE(secondHandled);
  // The exit of the lock screen closes the menu as well.
  EXPECT_FALSE(m.isVisible());
}

// Escape closes a dialog, and the main menu's closing ends the program:
// the menu takes no notice of it. Its exit does end it.
TEST_F(MainMenuTest, EscapeDoesNotEndTheProgram) {
  Settings(QString());
  TfrmMain& m = Show();
  int finished = 0;
  QObject::connect(&m, &QDialog::finished, [&] { ++finished; });
  QTest::keyClick(&m, Qt::Key_Escape);
  // A key that a button does not use is passed on to its parent, so Escape has to be harmless on
  // this way too.
  QTest::keyClick(m.PngBtn_Exit, Qt::Key_Escape);
  QCoreApplication::processEvents();
  EXPECT_TRUE(m.isVisible());
  EXPECT_EQ(finished, 0);
  m.Act_Exit->trigger();
  EXPECT_FALSE(m.isVisible());
  EXPECT_EQ(finished, 1);
}

// Another program holds the menu port: the engine could not fetch what is
// collected, so the collection stays off and the log says why.
TEST_F(MainMenuTest, CollectionStaysOffWhenTheMenuPortIsTaken) {
  DebugLines debug;
  // Stands in for the other program. It takes a free port, and the menu is then told to use that
  // same one.
  TMenuServer other([](QByteArrayView, QByteArray&) { return false; });
  ASSERT_TRUE(other.Start(0));
  EktoClient->MenuPort = other.Port();
  Settings(QStringLiteral("bDishCollection=1\nsEKTOPath=%1\n").arg(Engine()));
  MainMenuScreens().dishes = [](QWidget*) {};
  TfrmMain& m = Show();
  EXPECT_EQ(m.MenuServer(), nullptr);
  EXPECT_TRUE(
      debug.Has(QStringLiteral("getmenu: 127.0.0.1:%1 cannot be listened on").arg(other.Port())));
  // Checkout does not need the menu port, so it is enabled as usual. This also shows that the
  // engine is ready, leaving the port as the reason why collection is off.
  ASSERT_TRUE(QTest::qWaitFor([&] { return m.Act_Work->isEnabled(); }, 6000));
  // Brings the actions up to date now, so the check does not depend on when the form would next do
  // it.
  m.UpdateActions();
  EXPECT_FALSE(m.Act_Default->isEnabled());
  EXPECT_TRUE(m.PngBtn_Default->toolTip().contains(QStringLiteral("端口")))
      << m.PngBtn_Default->toolTip().toStdString();
}

}  // namespace

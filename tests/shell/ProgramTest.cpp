// The real program, started as its own process.
#include <gtest/gtest.h>

#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

#include "EktoSimHarness.h"
#include "shell/support/QtPrinters.h"
#include "support/TestHome.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A port on 127.0.0.1 that refuses connections: bound by the test and never
// listening, so nothing else can take it meanwhile. The program's engine
// client is pointed there, never at whatever listens on the engine's port.
class RefusingPort {
 public:
  RefusingPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
      port_ = ntohs(addr.sin_port);
    }
  }
  ~RefusingPort() {
    if (fd_ >= 0) ::close(fd_);
  }
  uint16_t Port() const { return port_; }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

QProcessEnvironment ProgramEnvironment(const TestHome& home, uint16_t enginePort) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("VELMORA_HOME"), home.Path());
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  env.insert(QStringLiteral("VELMORA_ENGINE_PORT"), QString::number(enginePort));
  return env;
}

struct ProgramRun {
  int exitCode = -1;
  QString errors;
};

ProgramRun RunProgram(const TestHome& home) {
  const RefusingPort engine;
  QProcess p;
  p.setProcessEnvironment(ProgramEnvironment(home, engine.Port()));
  p.start(QStringLiteral(VELMORA_PROGRAM), {});
  ProgramRun r;
  if (!p.waitForFinished(30000)) {
    p.kill();
    p.waitForFinished();
    return r;
  }
  r.exitCode = p.exitCode();
  r.errors = QString::fromLocal8Bit(p.readAllStandardError());
  return r;
}

}  // namespace

// A second start says so and leaves: no module starts (not even the logs),
// so neither the running instance nor the engine hears of it.
TEST(Program, SecondInstanceIsRefusedWithoutTouchingAnything) {
  TestHome home;
  QProcess first;
  first.start(QStringLiteral(VELMORA_LOCK_HOLDER), {home.File(QStringLiteral("TOVKVelmoraMutex"))});
  ASSERT_TRUE(first.waitForReadyRead(5000));
  ASSERT_EQ(first.readLine().trimmed(), "held");

  const ProgramRun second = RunProgram(home);
  EXPECT_EQ(second.exitCode, 1);
  EXPECT_TRUE(second.errors.contains(u"提示: 程序运行中，请不要重复启动程序！"))
      << second.errors.toStdString();
  EXPECT_FALSE(QDir(home.File(QStringLiteral("Log"))).exists());

  first.closeWriteChannel();
  EXPECT_TRUE(first.waitForFinished(5000));
  EXPECT_EQ(first.exitCode(), 0);
}

TEST(Program, LockNameTakenByAFolderIsAnotherKindOfObject) {
  TestHome home;
  ASSERT_TRUE(QDir().mkpath(home.File(QStringLiteral("TOVKVelmoraMutex"))));
  const ProgramRun run = RunProgram(home);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(run.errors.contains(u"信息: 对象被占用，无法启动程序！")) << run.errors.toStdString();
}

// Without its settings the program ends at the first step with its box,
// and a later start is not blocked by a lock left behind.
TEST(Program, FailedStartEndsAndReleasesTheLock) {
  TestHome home;
  for (int i = 0; i < 2; ++i) {
    const ProgramRun run = RunProgram(home);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.errors.contains(u"系统参数加载失败，程序无法启动！"))
        << run.errors.toStdString();
  }
}

namespace {

// A program folder for a real start on the embedded database: the
// installation data, an empty card configuration and the first-run setting.
void LayOutProgramFolder(const TestHome& home) {
  for (const char* rel :
       {"Language/CHS.ini", "Png/System/Loading.png", "Database/DBCreator.sqlite.sql"}) {
    QFile f(QStringLiteral(VELMORA_SOURCE_DIR "/resources/") + QString::fromLatin1(rel));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << rel;
    home.WriteBytes(QString::fromLatin1(rel), f.readAll());
  }
  home.WriteBytes(QStringLiteral("Para/CSConfig.occ"), QByteArray(683, '\0'));
  home.WriteGbk(QStringLiteral("SYSTEM.INI"),
                QStringLiteral("[SYSTEM]\nbFrist=1\nsDBProvider=SQLite\nsDBDataName=Velmora\n"));
}

QByteArray MainLog(const TestHome& home) {
  return home.ReadBytes(QStringLiteral("Log/Pyrt_Local_") +
                        QDate::currentDate().toString(u"yyyyMMdd") + QStringLiteral(".LOG"));
}

}  // namespace

// Two real instances on one program folder: the second is refused and the
// first, fully started, runs on untouched; asked to stop, it shuts down in
// order and ends by itself.
TEST(Program, SecondRealInstanceIsRefusedAndTheFirstRunsOn) {
  TestHome home;
  LayOutProgramFolder(home);
  EktoSim engine;
  ASSERT_TRUE(engine.Started());
  QProcess first;
  first.setProcessEnvironment(ProgramEnvironment(home, engine.Port()));
  first.start(QStringLiteral(VELMORA_PROGRAM), {});
  ASSERT_TRUE(first.waitForStarted(10000));
  QElapsedTimer t;
  t.start();
  while (!MainLog(home).contains("Startup 100") && t.elapsed() < 60000 &&
         first.state() == QProcess::Running) {
    QThread::msleep(20);
  }
  ASSERT_TRUE(MainLog(home).contains("Startup 100")) << first.readAllStandardError().toStdString();
  EXPECT_TRUE(QFile::exists(home.File(QStringLiteral("Data/Velmora.db"))));
  const QByteArray logBefore = MainLog(home);

  const ProgramRun second = RunProgram(home);
  EXPECT_EQ(second.exitCode, 1);
  EXPECT_TRUE(second.errors.contains(u"程序运行中，请不要重复启动程序！"))
      << second.errors.toStdString();
  EXPECT_EQ(first.state(), QProcess::Running);
  EXPECT_EQ(MainLog(home), logBefore);

  first.terminate();
  ASSERT_TRUE(first.waitForFinished(30000));
  EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(first.exitCode(), 0);
  // The shutdown ran through to the module ends (the engine client's last),
  // and the engine it told was the one of the given port.
  EXPECT_TRUE(MainLog(home).contains("get Quit ..."));
  EXPECT_TRUE(MainLog(home).contains("Quit Succ"));
  bool quitHeard = false;
  for (const auto& r : engine.Requests())
    quitHeard = quitHeard || r["path"].get<std::string>().find("client/quit") != std::string::npos;
  EXPECT_TRUE(quitHeard);
}
